/*
 * Answers the platform's queries from MethodTable and turns its calls into driver work. A method
 * number below GetNMethods indexes the table row and is also cast to the MethodId used for
 * dispatch. CallAsProc goes through CallAsFunc, which checks the arguments and runs dispatchMethod
 * under guardedCall. Strings handed to the platform are copied with memory_, so setMemManager
 * comes before the calls that return names.
 */
#include "addin/component.h"

#include <cstdint>
#include <new>

#include "addin/guarded_call.h"
#include "addin/method_dispatch.h"
#include "addin/method_table.h"
#include "addin/variant_values.h"

namespace tavenor {

namespace {

constexpr long InfoVersion = 2000;

// Method numbers arrive as long; a negative one counts as out of range.
bool knownMethod(long methodNum) { return static_cast<unsigned long>(methodNum) < MethodCount; }

}  // namespace

long creationResult(const void* object) {
  const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
  // Going through int32_t gives the same value whether long has 32 or 64 bits: low bits 0xFFFFFFF0
  // become -16, not 4294967280.
  return low == 0 ? 1 : static_cast<long>(static_cast<int32_t>(low));
}

#if TAVENOR_DELETING_DESTRUCTOR_SLOT
void* Component::deletingDestructor(unsigned int flags) {
  this->~Component();
  // Bit 0 of flags asks for the memory to be freed too; without it only the destructor runs and
  // the storage stays with the caller.
  if ((flags & 1) != 0) ::operator delete(this);
  return this;
}
#endif

bool Component::Init(void*) { return true; }

bool Component::setMemManager(void* memoryManager) {
  memory_ = static_cast<IMemoryManager*>(memoryManager);
  return memory_ != nullptr;
}

long Component::GetInfo() { return InfoVersion; }

void Component::Done() {}

bool Component::RegisterExtensionAs(WCHAR_T** extensionName) {
  if (extensionName == nullptr) return false;
  try {
    *extensionName = copyToHost(memory_, ClassName);
    return *extensionName != nullptr;
  } catch (...) {
    return false;
  }
}

long Component::GetNProps() { return 0; }
long Component::FindProp(const WCHAR_T*) { return -1; }
const WCHAR_T* Component::GetPropName(long, long) { return nullptr; }
bool Component::GetPropVal(const long, tVariant*) { return false; }
bool Component::SetPropVal(const long, tVariant*) { return false; }
bool Component::IsPropReadable(const long) { return false; }
bool Component::IsPropWritable(const long) { return false; }

long Component::GetNMethods() { return static_cast<long>(MethodCount); }

long Component::FindMethod(const WCHAR_T* methodName) {
  try {
    return findMethod(methodName);
  } catch (...) {
    return -1;
  }
}

const WCHAR_T* Component::GetMethodName(const long methodNum, const long methodAlias) {
  if (!knownMethod(methodNum)) return nullptr;
  try {
    const MethodEntry& entry = MethodTable[methodNum];
    return copyToHost(memory_, methodAlias == 0 ? entry.englishName : entry.russianName);
  } catch (...) {
    return nullptr;
  }
}

long Component::GetNParams(const long methodNum) {
  return knownMethod(methodNum) ? MethodTable[methodNum].params.count : 0;
}

bool Component::GetParamDefValue(const long, const long, tVariant* value) {
  if (value != nullptr) clearVariant(value);
  return false;
}

bool Component::HasRetVal(const long methodNum) { return knownMethod(methodNum); }

bool Component::CallAsProc(const long methodNum, tVariant* params, const long count) {
  tVariant scratch;
  // CallAsFunc can refuse a call without touching its result; the type check below must then read
  // a cleared variant, not uninitialised stack memory.
  clearVariant(&scratch);
  const bool called = CallAsFunc(methodNum, &scratch, params, count);
  // The discarded value may be a string from the platform's memory: give it back.
  if (TV_VT(&scratch) == VTYPE_PWSTR && scratch.pwstrVal != nullptr && memory_ != nullptr) {
    void* text = scratch.pwstrVal;
    memory_->FreeMemory(&text);
  }
  return called;
}

bool Component::CallAsFunc(const long methodNum, tVariant* result, tVariant* params, const long count) {
  if (!knownMethod(methodNum)) return false;
  const MethodEntry& entry = MethodTable[methodNum];
  // Extra arguments are tolerated, but with too few, code that indexes params by the row's
  // positions would run past the end.
  if (count < entry.params.count) return false;
  // The platform always passes both; a call without them is refused rather than written through.
  if (result == nullptr || (params == nullptr && count > 0)) return false;
  const MethodId method = static_cast<MethodId>(methodNum);
  auto body = [&] { dispatchMethod(driver_, memory_, method, *result, params); };
  // True even when the method failed, which shows in result; false from this function means the
  // call was refused before it ran.
  return guardedCall(driver_, entry.russianName, result, body);
}

void Component::SetLocale(const WCHAR_T*) {}
void Component::SetUserInterfaceLanguageCode(const WCHAR_T*) {}

}  // namespace tavenor
