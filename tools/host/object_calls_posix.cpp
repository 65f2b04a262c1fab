// Linux: the platform is a g++ program, so it calls the object through the C++ interfaces.
#include <dlfcn.h>

#include "component_base.h"
#include "tools/host/binary_kind.h"
#include "tools/host/memory_ledger.h"
#include "tools/host/object_calls.h"

void* openLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the library's function references during loading, so a missing one fails
  // here with a reason and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
  // satisfying references of libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message once read, so it is called a single time and kept. It can return
    // null, which must not be assigned to a std::string.
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
    // The loader's "wrong ELF class: ELFCLASS32" names the cause only to those who know ELF.
    error += bitnessAdvice(path);
  }
  return library;
}

// Null here becomes a "no export" entry in loadAddin's error text. The name is looked up
// literally, so a C++-mangled export is not found.
void* findExport(void* library, const char* name) { return dlsym(library, name); }

namespace {

// Forwards the add-in's memory requests to the session's ledger. It holds only a reference, so the
// ledger must outlive it; HostSession declares ledger_ before manager_, and members are destroyed
// in reverse order.
class LedgerManager final : public IMemoryManager {
 public:
  explicit LedgerManager(MemoryLedger& ledger) : ledger_(ledger) {}
  bool AllocMemory(void** memory, unsigned long size) override { return ledger_.allocate(memory, size); }
  void FreeMemory(void** memory) override { ledger_.release(memory); }

 private:
  MemoryLedger& ledger_;
};

// A cast from void* adjusts nothing, so the pointer must be the object's IComponentBase address;
// the address of another of its bases would reach the wrong function table.
IComponentBase* as(void* object) { return static_cast<IComponentBase*>(object); }

// The g++ platform hands the add-in its own values; the host's declaration of them is its own,
// so the pointer changes type here and nowhere else.
tVariant* asAddin(platform::Value* value) { return reinterpret_cast<tVariant*>(value); }

}  // namespace

std::shared_ptr<void> makeMemoryManager(MemoryLedger& ledger) {
  // The cast to the interface comes before the pointer turns into void*, so get() yields the
  // address that setMemManager expects. A void* cannot be deleted, hence the deleter that casts
  // back to the same type.
  return std::shared_ptr<void>(static_cast<IMemoryManager*>(new LedgerManager(ledger)),
                               [](void* manager) { delete static_cast<IMemoryManager*>(manager); });
}

namespace objectcalls {
bool init(void* o, void* connection) { return as(o)->Init(connection); }
bool setMemManager(void* o, void* manager) { return as(o)->setMemManager(manager); }
long getInfo(void* o) { return as(o)->GetInfo(); }
void done(void* o) { as(o)->Done(); }
bool registerExtensionAs(void* o, char16_t** name) { return as(o)->RegisterExtensionAs(name); }
long getNProps(void* o) { return as(o)->GetNProps(); }
long findProp(void* o, const char16_t* name) { return as(o)->FindProp(name); }
const char16_t* getPropName(void* o, long index, long alias) { return as(o)->GetPropName(index, alias); }
bool getPropVal(void* o, long index, platform::Value* value) { return as(o)->GetPropVal(index, asAddin(value)); }
bool setPropVal(void* o, long index, platform::Value* value) { return as(o)->SetPropVal(index, asAddin(value)); }
bool isPropReadable(void* o, long index) { return as(o)->IsPropReadable(index); }
bool isPropWritable(void* o, long index) { return as(o)->IsPropWritable(index); }
long getNMethods(void* o) { return as(o)->GetNMethods(); }
long findMethod(void* o, const char16_t* name) { return as(o)->FindMethod(name); }
const char16_t* getMethodName(void* o, long index, long alias) { return as(o)->GetMethodName(index, alias); }
long getNParams(void* o, long index) { return as(o)->GetNParams(index); }
bool getParamDefValue(void* o, long method, long param, platform::Value* value) {
  return as(o)->GetParamDefValue(method, param, asAddin(value));
}
bool hasRetVal(void* o, long index) { return as(o)->HasRetVal(index); }
bool callAsProc(void* o, long index, platform::Value* params, long count) {
  // params is the first of count values in a row. Stepping through them works only while the
  // add-in's variant has the same size as platform::Value, 48 bytes.
  return as(o)->CallAsProc(index, asAddin(params), count);
}
bool callAsFunc(void* o, long index, platform::Value* result, platform::Value* params, long count) {
  return as(o)->CallAsFunc(index, asAddin(result), asAddin(params), count);
}
void setLocale(void* o, const char16_t* locale) { as(o)->SetLocale(locale); }
void setUserInterfaceLanguageCode(void* o, const char16_t* code) { as(o)->SetUserInterfaceLanguageCode(code); }
void destroyThrough(void* o, int table) {
  // Each cast moves the pointer to that base's part of the object, so the delete enters through
  // that base's own destructor slot. A table of 3, or one outside 0 to 2, takes the last branch.
  // The object is gone afterwards, whichever base was used.
  switch (table) {
    case 0:
      delete static_cast<IInitDoneBase*>(as(o));
      break;
    case 1:
      delete static_cast<ILanguageExtenderBase*>(as(o));
      break;
    case 2:
      delete static_cast<LocaleBase*>(as(o));
      break;
    default:
      delete static_cast<UserLanguageBase*>(as(o));
      break;
  }
}
}  // namespace objectcalls
