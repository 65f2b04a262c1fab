// Finding the five exports of an add-in library; the OS files open it and look names up.
#include <string>
#include <type_traits>

#include "tools/host/object_calls.h"

bool loadAddin(const std::string& path, AddinExports& exports, std::string& error) {
  void* library = openLibrary(path, error);
  if (library == nullptr) return false;
  bool complete = true;
  auto find = [&](auto& target, const char* name) {
    target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(findExport(library, name));
    if (target == nullptr) {
      error += std::string(error.empty() ? "" : ", ") + "no export " + name;
      complete = false;
    }
  };
  find(exports.getClassObject, "GetClassObject");
  find(exports.destroyObject, "DestroyObject");
  find(exports.getClassNames, "GetClassNames");
  find(exports.getAttachType, "GetAttachType");
  find(exports.setPlatformCapabilities, "SetPlatformCapabilities");
  return complete;
}
