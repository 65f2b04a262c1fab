// The add-in object the platform creates through GetClassObject. It answers the platform's four
// interfaces and hands every method call, under the guard, to the driver it owns. It offers no
// properties and raises no events. Calls on one object must not overlap.
#pragma once

#include "component_base.h"
#include "driver/pos_driver.h"

namespace tavenor {

// Name of the add-in, its one class and its extension.
constexpr char16_t ClassName[] = u"Tavenor";

// What GetClassObject returns for a created object: the low 32 bits of its address, as a signed
// 32-bit value. The platform reads 0 as failure, so an address whose low bits are all zero gives 1
// instead of leaving a live object that the platform believes was never made.
long creationResult(const void* object);

class Component final : public IComponentBase {
 public:
  Component() = default;
#if TAVENOR_DELETING_DESTRUCTOR_SLOT
  ~Component() = default;
  void* deletingDestructor(unsigned int flags) override;
#else
  ~Component() override = default;
#endif

  // IInitDoneBase
  bool Init(void* connection) override;
  bool setMemManager(void* memoryManager) override;
  long GetInfo() override;
  void Done() override;

  // ILanguageExtenderBase
  bool RegisterExtensionAs(WCHAR_T** extensionName) override;
  long GetNProps() override;
  long FindProp(const WCHAR_T* propName) override;
  const WCHAR_T* GetPropName(long propNum, long propAlias) override;
  bool GetPropVal(const long propNum, tVariant* value) override;
  bool SetPropVal(const long propNum, tVariant* value) override;
  bool IsPropReadable(const long propNum) override;
  bool IsPropWritable(const long propNum) override;
  long GetNMethods() override;
  long FindMethod(const WCHAR_T* methodName) override;
  const WCHAR_T* GetMethodName(const long methodNum, const long methodAlias) override;
  long GetNParams(const long methodNum) override;
  bool GetParamDefValue(const long methodNum, const long paramNum, tVariant* value) override;
  bool HasRetVal(const long methodNum) override;
  bool CallAsProc(const long methodNum, tVariant* params, const long count) override;
  bool CallAsFunc(const long methodNum, tVariant* result, tVariant* params, const long count) override;

  // LocaleBase, UserLanguageBase: every text is Russian whatever the platform announces.
  void SetLocale(const WCHAR_T* locale) override;
  void SetUserInterfaceLanguageCode(const WCHAR_T* languageCode) override;

  PosDriver& driver() { return driver_; }

 private:
  IMemoryManager* memory_ = nullptr;  // the platform's, not owned; null until handed over
  PosDriver driver_;
};

}  // namespace tavenor
