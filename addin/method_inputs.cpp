/*
 * Decodes a call's input parameters into two arrays indexed by position, one for text and one for
 * numbers, and later finds them by role.
 */
#include "addin/method_inputs.h"

#include "addin/variant_values.h"

namespace tavenor {

MethodInputs::MethodInputs(const MethodEntry& entry, const tVariant* params) : entry_(entry) {
  for (size_t position = 0; position < static_cast<size_t>(entry.params.count); ++position) {
    const Param& param = entry.params[position];
    if (!param.read()) continue;
    if (param.type == ParamType::Number) {
      numbers_[position] = variantToNumber(&params[position]);
    } else {
      texts_[position] = variantToString(&params[position]);
    }
  }
}

size_t MethodInputs::positionOf(ParamRole role) const {
  // An output with the role does not count: for PayByCard the reference is only written, so
  // text(ParamRole::Reference) gives empty text.
  for (size_t position = 0; position < static_cast<size_t>(entry_.params.count); ++position)
    if (entry_.params[position].role == role && entry_.params[position].read()) return position;
  return MaxParams;
}

const std::u16string& MethodInputs::text(ParamRole role) const {
  // Static, because the method returns a reference that must outlive this call.
  static const std::u16string None;
  const size_t position = positionOf(role);
  return position < MaxParams ? texts_[position] : None;
}

double MethodInputs::number(ParamRole role) const {
  const size_t position = positionOf(role);
  return position < MaxParams ? numbers_[position] : 0;
}

}  // namespace tavenor
