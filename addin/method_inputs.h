// What one call brings: each parameter its row marks as read, decoded once as its row says, so
// that the operation and the call log see the same values.
#pragma once

#include <array>
#include <string>

#include "addin/method_table.h"
#include "addin_types.h"

namespace tavenor {

class MethodInputs {
 public:
  // Reads every parameter the entry reads; params holds at least the entry's parameter count.
  MethodInputs(const MethodEntry& entry, const tVariant* params);

  // The text of the parameter with this role (empty when the method reads none).
  const std::u16string& text(ParamRole role) const;
  // The number of the parameter with this role (0 when the method reads none).
  double number(ParamRole role) const;

 private:
  // Position of the read parameter with this role; MaxParams when there is none.
  size_t positionOf(ParamRole role) const;

  const MethodEntry& entry_;
  std::array<std::u16string, MaxParams> texts_;
  std::array<double, MaxParams> numbers_{};
};

}  // namespace tavenor
