// Our own declarations of the platform's native add-in interface. The order of the virtual
// functions is the order of the slots in each table and must not change. Integers the platform
// declares as long are long (32-bit on Windows, 64-bit on Linux).
#pragma once

#include "addin_abi.h"
#include "addin_types.h"
#include "memory_manager.h"

class IInitDoneBase {
  TAVENOR_INTERFACE_DESTRUCTOR(IInitDoneBase)
  virtual bool Init(void* connection) = 0;
  virtual bool setMemManager(void* memoryManager) = 0;
  virtual long GetInfo() = 0;
  virtual void Done() = 0;
};

class ILanguageExtenderBase {
  TAVENOR_INTERFACE_DESTRUCTOR(ILanguageExtenderBase)
  virtual bool RegisterExtensionAs(WCHAR_T** extensionName) = 0;
  virtual long GetNProps() = 0;
  virtual long FindProp(const WCHAR_T* propName) = 0;
  virtual const WCHAR_T* GetPropName(long propNum, long propAlias) = 0;
  virtual bool GetPropVal(const long propNum, tVariant* value) = 0;
  virtual bool SetPropVal(const long propNum, tVariant* value) = 0;
  virtual bool IsPropReadable(const long propNum) = 0;
  virtual bool IsPropWritable(const long propNum) = 0;
  virtual long GetNMethods() = 0;
  virtual long FindMethod(const WCHAR_T* methodName) = 0;
  virtual const WCHAR_T* GetMethodName(const long methodNum, const long methodAlias) = 0;
  virtual long GetNParams(const long methodNum) = 0;
  virtual bool GetParamDefValue(const long methodNum, const long paramNum, tVariant* value) = 0;
  virtual bool HasRetVal(const long methodNum) = 0;
  virtual bool CallAsProc(const long methodNum, tVariant* params, const long count) = 0;
  virtual bool CallAsFunc(const long methodNum, tVariant* result, tVariant* params, const long count) = 0;
};

class LocaleBase {
  TAVENOR_INTERFACE_DESTRUCTOR(LocaleBase)
  virtual void SetLocale(const WCHAR_T* locale) = 0;
};

class UserLanguageBase {
  TAVENOR_INTERFACE_DESTRUCTOR(UserLanguageBase)
  virtual void SetUserInterfaceLanguageCode(const WCHAR_T* languageCode) = 0;
};

// The add-in object as the platform sees it: four tables, at pointer offsets 0, 1, 2 and 3.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase, public UserLanguageBase {
#if TAVENOR_DELETING_DESTRUCTOR_SLOT
 protected:
  ~IComponentBase() = default;
#else
 public:
  ~IComponentBase() override = default;
#endif
};

enum AppCapabilities {
  eAppCapabilitiesInvalid = -1,
  eAppCapabilities1 = 1,
  eAppCapabilities2 = 2,
  eAppCapabilities3 = 3
};
enum AttachType { eCanAttachNotIsolated = 1, eCanAttachIsolated, eCanAttachAny };

#if TAVENOR_DELETING_DESTRUCTOR_SLOT
// Destroys an add-in object the way an MSVC-built caller does: through the first slot.
inline void destroyComponent(IComponentBase* object) { static_cast<IInitDoneBase*>(object)->deletingDestructor(1); }
#else
inline void destroyComponent(IComponentBase* object) { delete object; }
#endif

// The five exports, by undecorated name.
extern "C" {
typedef long (*GetClassObjectFn)(const WCHAR_T* className, IComponentBase** object);
typedef long (*DestroyObjectFn)(IComponentBase** object);
typedef const WCHAR_T* (*GetClassNamesFn)();
typedef AttachType (*GetAttachTypeFn)();
typedef AppCapabilities (*SetPlatformCapabilitiesFn)(const AppCapabilities capabilities);
}
