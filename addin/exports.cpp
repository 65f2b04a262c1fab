// The five functions the platform finds by name. Nothing else of the library is visible.
#include <cstdint>
#include <new>
#include <string_view>

#include "addin/component.h"

// Windows exports come from tavenor.def (undecorated names also on x86); elsewhere the symbols are
// made visible here and exports.map hides everything else.
#ifdef _WIN32
#define TAVENOR_EXPORT extern "C"
#else
#define TAVENOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using tavenor::Component;

TAVENOR_EXPORT const WCHAR_T* GetClassNames() { return tavenor::ClassName; }

TAVENOR_EXPORT long GetClassObject(const WCHAR_T* className, IComponentBase** slot) {
  if (className == nullptr || slot == nullptr || *slot != nullptr) return 0;
  try {
    if (std::u16string_view(className) != std::u16string_view(tavenor::ClassName)) return 0;
    Component* component = new (std::nothrow) Component();
    *slot = component;
    if (component == nullptr) return 0;
    return tavenor::creationResult(static_cast<IComponentBase*>(component));
  } catch (...) {
    *slot = nullptr;
    return 0;
  }
}

TAVENOR_EXPORT long DestroyObject(IComponentBase** slot) {
  if (slot == nullptr || *slot == nullptr) return -1;
  destroyComponent(*slot);
  *slot = nullptr;
  return 0;
}

TAVENOR_EXPORT AttachType GetAttachType() { return eCanAttachAny; }

TAVENOR_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities) { return eAppCapabilities3; }
