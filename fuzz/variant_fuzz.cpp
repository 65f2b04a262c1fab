// Platform values on arbitrary variants. The input holds a count, that many 48-byte variants and a
// pool of bytes; the pointers of text variants are set to point into the pool (the length clamped
// to what is there) and those of references to a later variant of the input or to none, so no
// chain loops and nothing outside the input is ever read. Besides surviving, an integer written
// as text reads back as the same number, and text variants give their text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addin/variant_values.h"
#include "base/text.h"
#include "fuzz/check.h"

namespace {

constexpr size_t VariantSize = sizeof(tVariant);

struct Input {
  std::vector<tVariant> variants;
  std::string pool;
  std::u16string widePool;  // the pool as UTF-16 units, aligned for wide-text pointers
};

Input split(const uint8_t* data, size_t size) {
  Input input;
  if (size == 0) return input;
  const size_t wanted = 1 + data[0] % 4;
  const size_t count = std::min(wanted, (size - 1) / VariantSize);
  input.variants.resize(count);
  for (size_t k = 0; k < count; ++k) std::memcpy(&input.variants[k], data + 1 + k * VariantSize, VariantSize);
  const size_t used = 1 + count * VariantSize;
  input.pool.assign(reinterpret_cast<const char*>(data) + used, size - used);
  input.widePool.resize(input.pool.size() / 2);
  if (!input.widePool.empty()) std::memcpy(input.widePool.data(), input.pool.data(), input.widePool.size() * 2);
  return input;
}

// Gives every pointer of the variant a target inside the input, as the platform's would be.
void anchor(Input& input, size_t k) {
  tVariant& value = input.variants[k];
  // A truth value is one byte holding 0 or 1 wherever it comes from.
  const bool flag = (value.valueArea[0] & 1) != 0;
  if ((value.vt & VTYPE_TYPEMASK) == VTYPE_BOOL) value.bVal = flag;
  if ((value.vt & VTYPE_BYREF) != 0) {
    const size_t target = k + 1 + value.valueArea[0] % 4;
    value.pvarVal = target < input.variants.size() ? &input.variants[target] : nullptr;
    return;
  }
  const uint32_t start = value.valueArea[0];
  switch (value.vt & VTYPE_TYPEMASK) {
    case VTYPE_PSTR: {
      const size_t offset = std::min<size_t>(start, input.pool.size());
      value.pstrVal = input.pool.empty() ? nullptr : input.pool.data() + offset;
      value.strLen = std::min<uint32_t>(value.strLen, static_cast<uint32_t>(input.pool.size() - offset));
      break;
    }
    case VTYPE_PWSTR: {
      const size_t offset = std::min<size_t>(start, input.widePool.size());
      value.pwstrVal = input.widePool.empty() ? nullptr : input.widePool.data() + offset;
      value.wstrLen = std::min<uint32_t>(value.wstrLen, static_cast<uint32_t>(input.widePool.size() - offset));
      break;
    }
    default:
      break;
  }
}

const tVariant* followed(const tVariant* value) {
  while ((value->vt & VTYPE_BYREF) != 0 && value->vt != VTYPE_ILLEGAL && value->pvarVal != nullptr)
    value = value->pvarVal;
  return value;
}

void checkProperties(const tVariant& value) {
  const std::u16string text = tavenor::variantToString(&value);
  const double number = tavenor::variantToNumber(&value);
  const tVariant* end = followed(&value);
  switch (end->vt & VTYPE_TYPEMASK) {
    case VTYPE_I2:
    case VTYPE_I4:
    case VTYPE_I8: {
      tVariant wide{};
      wide.vt = VTYPE_PWSTR;
      std::u16string copy = text;
      wide.pwstrVal = copy.data();
      wide.wstrLen = static_cast<uint32_t>(copy.size());
      FUZZ_CHECK(tavenor::variantToNumber(&wide) == number);
      break;
    }
    case VTYPE_BOOL:
      FUZZ_CHECK(text == (end->bVal ? u"true" : u"false"));
      FUZZ_CHECK(number == (end->bVal ? 1 : 0));
      break;
    case VTYPE_PWSTR:
      if (end->pwstrVal != nullptr) FUZZ_CHECK(text == std::u16string(end->pwstrVal, end->wstrLen));
      break;
    case VTYPE_PSTR:
      if (end->pstrVal != nullptr) {
        FUZZ_CHECK(text == tavenor::utf8ToWide(std::string_view(end->pstrVal, end->strLen)));
        FUZZ_CHECK(number == 0);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input = split(data, size);
  for (size_t k = 0; k < input.variants.size(); ++k) anchor(input, k);
  for (const tVariant& value : input.variants) checkProperties(value);
  tavenor::variantToString(nullptr);
  tavenor::variantToNumber(nullptr);
  return 0;
}
