// Windows: the platform is an MSVC program. The object is called through raw table slots with
// explicit function types, so nothing here depends on how our compiler lays out C++ classes:
//   table 0 IInitDoneBase:         0 deleting destructor, 1 Init, 2 setMemManager, 3 GetInfo, 4 Done
//   table 1 ILanguageExtenderBase: 0 deleting destructor, 1 RegisterExtensionAs, 2 GetNProps,
//     3 FindProp, 4 GetPropName, 5 GetPropVal, 6 SetPropVal, 7 IsPropReadable, 8 IsPropWritable,
//     9 GetNMethods, 10 FindMethod, 11 GetMethodName, 12 GetNParams, 13 GetParamDefValue,
//     14 HasRetVal, 15 CallAsProc, 16 CallAsFunc
//   table 2 LocaleBase:            0 deleting destructor, 1 SetLocale
//   table 3 UserLanguageBase:      0 deleting destructor, 1 SetUserInterfaceLanguageCode
// Table n's pointer sits at pointer offset n of the object; each call passes that address as this.
#include <windows.h>

#include "base/text.h"
#include "tools/host/binary_kind.h"
#include "base/wide_text_windows.h"
#include "tools/host/memory_ledger.h"
#include "tools/host/object_calls.h"

#ifdef __i386__
#define MSVC_MEMBER __attribute__((thiscall))
#else
#define MSVC_MEMBER
#endif

void* openLibrary(const std::string& path, std::string& error) {
  const std::u16string wide = tavenor::utf8ToWide(path);
  HMODULE library = LoadLibraryW(tavenor::winText(wide));
  if (library == nullptr) {
    const DWORD code = GetLastError();
    error = "LoadLibraryW failed with error " + std::to_string(code);
    // 193 is ERROR_BAD_EXE_FORMAT, which is all Windows says of a DLL of the other bitness.
    if (code == ERROR_BAD_EXE_FORMAT) error += " (not a valid Win32 application)" + bitnessAdvice(path);
  }
  return reinterpret_cast<void*>(library);
}

void* findExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

namespace {

// The memory manager as an MSVC object: a table pointer first, then our own data.
struct RawMemoryManager {
  const void* const* table;
  MemoryLedger* ledger;
};

void* MSVC_MEMBER managerDestructor(RawMemoryManager* self, unsigned int) { return self; }
bool MSVC_MEMBER managerAlloc(RawMemoryManager* self, void** memory, unsigned long size) {
  return self->ledger->allocate(memory, size);
}
void MSVC_MEMBER managerFree(RawMemoryManager* self, void** memory) { self->ledger->release(memory); }

const void* const ManagerTable[] = {reinterpret_cast<const void*>(managerDestructor),
                                    reinterpret_cast<const void*>(managerAlloc),
                                    reinterpret_cast<const void*>(managerFree)};

enum Table { InitDone = 0, LanguageExtender = 1, Locale = 2, UserLanguage = 3 };

template <typename Result, typename... Args>
Result callSlot(void* object, Table table, int slot, Args... args) {
  void* self = static_cast<void**>(object) + table;
  using Function = Result(MSVC_MEMBER*)(void*, Args...);
  const Function function = reinterpret_cast<Function>((*static_cast<void***>(self))[slot]);
  return function(self, args...);
}

}  // namespace

std::shared_ptr<void> makeMemoryManager(MemoryLedger& ledger) {
  return std::make_shared<RawMemoryManager>(RawMemoryManager{ManagerTable, &ledger});
}

namespace objectcalls {
bool init(void* o, void* connection) { return callSlot<bool>(o, InitDone, 1, connection); }
bool setMemManager(void* o, void* manager) { return callSlot<bool>(o, InitDone, 2, manager); }
long getInfo(void* o) { return callSlot<long>(o, InitDone, 3); }
void done(void* o) { callSlot<void>(o, InitDone, 4); }
bool registerExtensionAs(void* o, char16_t** name) { return callSlot<bool>(o, LanguageExtender, 1, name); }
long getNProps(void* o) { return callSlot<long>(o, LanguageExtender, 2); }
long findProp(void* o, const char16_t* name) { return callSlot<long>(o, LanguageExtender, 3, name); }
const char16_t* getPropName(void* o, long index, long alias) {
  return callSlot<const char16_t*>(o, LanguageExtender, 4, index, alias);
}
bool getPropVal(void* o, long index, platform::Value* value) {
  return callSlot<bool>(o, LanguageExtender, 5, index, value);
}
bool setPropVal(void* o, long index, platform::Value* value) {
  return callSlot<bool>(o, LanguageExtender, 6, index, value);
}
bool isPropReadable(void* o, long index) { return callSlot<bool>(o, LanguageExtender, 7, index); }
bool isPropWritable(void* o, long index) { return callSlot<bool>(o, LanguageExtender, 8, index); }
long getNMethods(void* o) { return callSlot<long>(o, LanguageExtender, 9); }
long findMethod(void* o, const char16_t* name) { return callSlot<long>(o, LanguageExtender, 10, name); }
const char16_t* getMethodName(void* o, long index, long alias) {
  return callSlot<const char16_t*>(o, LanguageExtender, 11, index, alias);
}
long getNParams(void* o, long index) { return callSlot<long>(o, LanguageExtender, 12, index); }
bool getParamDefValue(void* o, long method, long param, platform::Value* value) {
  return callSlot<bool>(o, LanguageExtender, 13, method, param, value);
}
bool hasRetVal(void* o, long index) { return callSlot<bool>(o, LanguageExtender, 14, index); }
bool callAsProc(void* o, long index, platform::Value* params, long count) {
  return callSlot<bool>(o, LanguageExtender, 15, index, params, count);
}
bool callAsFunc(void* o, long index, platform::Value* result, platform::Value* params, long count) {
  return callSlot<bool>(o, LanguageExtender, 16, index, result, params, count);
}
void setLocale(void* o, const char16_t* locale) { callSlot<void>(o, Locale, 1, locale); }
void setUserInterfaceLanguageCode(void* o, const char16_t* code) { callSlot<void>(o, UserLanguage, 1, code); }
void destroyThrough(void* o, int table) { callSlot<void*>(o, static_cast<Table>(table), 0, 1u); }
}  // namespace objectcalls
