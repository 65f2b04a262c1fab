// Loading an add-in library and calling its object exactly as the platform does. On Linux the
// platform is a g++ program, so the calls go through the declared C++ interfaces. On Windows the
// platform is built with MSVC: the calls go through raw table slots with explicit function types
// in MSVC's layout (one destructor slot per table; member calls are __thiscall on x86), so that
// the test proves the DLL fits such a host whatever our own compiler does.
#pragma once

#include <memory>
#include <string>

#include "tools/host/platform_value.h"

class MemoryLedger;

struct AddinExports {
  long (*getClassObject)(const char16_t* className, void** slot) = nullptr;
  long (*destroyObject)(void** slot) = nullptr;
  const char16_t* (*getClassNames)() = nullptr;
  int (*getAttachType)() = nullptr;
  int (*setPlatformCapabilities)(int capabilities) = nullptr;
};

// Loads the library file (UTF-8 path) and finds the five exports; false and a reason on failure.
// The library stays loaded for the life of the process.
bool loadAddin(const std::string& path, AddinExports& exports, std::string& error);

// The OS side of loadAddin: opens the library (null and a reason on failure) and finds an export
// by its undecorated name (null when it is missing).
void* openLibrary(const std::string& path, std::string& error);
void* findExport(void* library, const char* name);

// The platform's memory manager over the ledger, in the platform's layout; pass get() to
// setMemManager.
std::shared_ptr<void> makeMemoryManager(MemoryLedger& ledger);

// The operations of an add-in object (its IComponentBase pointer), in slot order.
namespace objectcalls {
bool init(void* object, void* connection);
bool setMemManager(void* object, void* manager);
long getInfo(void* object);
void done(void* object);
bool registerExtensionAs(void* object, char16_t** name);
long getNProps(void* object);
long findProp(void* object, const char16_t* name);
const char16_t* getPropName(void* object, long index, long alias);
bool getPropVal(void* object, long index, platform::Value* value);
bool setPropVal(void* object, long index, platform::Value* value);
bool isPropReadable(void* object, long index);
bool isPropWritable(void* object, long index);
long getNMethods(void* object);
long findMethod(void* object, const char16_t* name);
const char16_t* getMethodName(void* object, long index, long alias);
long getNParams(void* object, long index);
bool getParamDefValue(void* object, long method, long param, platform::Value* value);
bool hasRetVal(void* object, long index);
bool callAsProc(void* object, long index, platform::Value* params, long count);
bool callAsFunc(void* object, long index, platform::Value* result, platform::Value* params, long count);
void setLocale(void* object, const char16_t* locale);
void setUserInterfaceLanguageCode(void* object, const char16_t* code);
// Destroys the object through the destructor slot of table 0 to 3 (the platform may release an
// object through any of its interfaces).
void destroyThrough(void* object, int table);
}  // namespace objectcalls
