// The twenty methods the platform sees: their numbers (the position in the table), English and
// Russian names and parameter counts. Every method has a return value; no parameter has a default.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavenor {

enum class MethodId : long {
  GetInterfaceRevision,
  GetVersion,
  GetDescription,
  GetParameters,
  GetAdditionalActions,
  SetParameter,
  Connect,
  Disconnect,
  GetLastError,
  DeviceTest,
  DoAdditionalAction,
  PrintSlipOnTerminal,
  PayByCard,
  RefundByCard,
  CancelByCard,
  EmergencyCancel,
  PreauthByCard,
  CancelPreauth,
  CompletePreauth,
  Settlement,
};

struct MethodEntry {
  std::u16string_view englishName;
  std::u16string_view russianName;
  int32_t paramCount;
};

constexpr size_t MethodCount = 20;
extern const std::array<MethodEntry, MethodCount> MethodTable;

// Number of the first entry whose English, then Russian name equals name unit for unit
// (case-sensitive, no trimming); -1 when none does or name is null.
long findMethod(const char16_t* name);

}  // namespace tavenor
