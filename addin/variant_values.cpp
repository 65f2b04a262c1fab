/*
 * Converts between the platform's tagged values and C++ ones. On the way in, references are
 * followed first, then the type tag picks the field to read. Kinds without a case become empty
 * text or 0 rather than an error. On the way out, the variant is cleared first, then filled, with
 * the type set last, so a failed text copy leaves it empty.
 */
#include "addin/variant_values.h"

#include <climits>
#include <cstring>

#include "base/text.h"

namespace tavenor {

WCHAR_T* copyToHost(IMemoryManager* memory, std::u16string_view text) {
  // Keeps the byte count below from wrapping. Where unsigned long has 32 bits the limit is
  // 2147483646 units, which need 4294967294 bytes with the terminator.
  if (memory == nullptr || text.size() > (ULONG_MAX - 2) / 2) return nullptr;
  void* block = nullptr;
  const unsigned long bytes = static_cast<unsigned long>(text.size() * 2 + 2);
  if (!memory->AllocMemory(&block, bytes) || block == nullptr) return nullptr;
  WCHAR_T* units = static_cast<WCHAR_T*>(block);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(units, text.data(), text.size() * 2);
  units[text.size()] = 0;
  return units;
}

namespace {

const tVariant* followReferences(const tVariant* value) {
  while (value != nullptr && (value->vt & VTYPE_BYREF) != 0 && value->vt != VTYPE_ILLEGAL &&
         value->pvarVal != nullptr) {
    value = value->pvarVal;
  }
  return value;
}

std::u16string decimal(int64_t number) { return utf8ToWide(std::to_string(number)); }

}  // namespace

std::u16string variantToString(const tVariant* value) {
  value = followReferences(value);
  if (value == nullptr) return {};
  switch (value->vt & VTYPE_TYPEMASK) {
    case VTYPE_I2:
      return decimal(value->shortVal);
    case VTYPE_I4:
      return decimal(value->lVal);
    case VTYPE_I8:
      return decimal(value->llVal);
    case VTYPE_R4:
      return utf8ToWide(formatFixed6(value->fltVal));
    case VTYPE_R8:
      return utf8ToWide(formatFixed6(value->dblVal));
    case VTYPE_PSTR:
      if (value->pstrVal == nullptr) return {};
      // The length field decides where the text ends, so no terminator is needed and a shorter
      // length cuts it.
      return utf8ToWide(std::string_view(value->pstrVal, value->strLen));
    case VTYPE_BOOL:
      return value->bVal ? u"true" : u"false";
    case VTYPE_PWSTR:
      if (value->pwstrVal == nullptr) return {};
      return std::u16string(value->pwstrVal, value->wstrLen);
    default:
      return {};
  }
}

namespace {

// The longest prefix of text that is a decimal number: blanks, a sign, digits with a fraction, an
// exponent. An amount typed as text is meant in decimal: "0x10" is 0, not 16, and "inf" nothing.
std::string_view decimalPrefix(std::string_view text) {
  size_t at = 0;
  auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // A point or sign alone has no digits and is no number; "5." and ".5" each have one and pass.
  if (mantissa == 0) return {};
  // The number ends here unless the exponent has digits: "1e" gives "1", while "2E+2x" gives
  // "2E+2".
  size_t end = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() > 0) end = at;
  }
  return text.substr(0, end);
}

}  // namespace

double variantToNumber(const tVariant* value) {
  value = followReferences(value);
  if (value == nullptr) return 0;
  switch (value->vt & VTYPE_TYPEMASK) {
    case VTYPE_I2:
      return value->shortVal;
    case VTYPE_I4:
    case VTYPE_INT:
      return value->lVal;
    case VTYPE_I8:
      return static_cast<double>(value->llVal);
    case VTYPE_UI1:
      return value->ui8Val;
    case VTYPE_UI2:
      return value->ushortVal;
    case VTYPE_UI4:
    case VTYPE_UINT:
      return value->ulVal;
    case VTYPE_UI8:
      return static_cast<double>(value->ullVal);
    case VTYPE_R4:
      return value->fltVal;
    case VTYPE_R8:
      return value->dblVal;
    case VTYPE_BOOL:
      return value->bVal ? 1 : 0;
    case VTYPE_PWSTR: {
      if (value->pwstrVal == nullptr) return 0;
      double number = 0;
      const std::string text = wideToUtf8(std::u16string_view(value->pwstrVal, value->wstrLen));
      // A comma ends the prefix, so "1500,5" is parsed as 1500.
      parseCNumber(decimalPrefix(text), number);
      return number;
    }
    // Byte text ends up here and gives 0, although variantToString can read it.
    default:
      return 0;
  }
}

void clearVariant(tVariant* value) { std::memset(static_cast<void*>(value), 0, sizeof(tVariant)); }

void putString(IMemoryManager* memory, tVariant* value, std::u16string_view text) {
  clearVariant(value);
  WCHAR_T* units = copyToHost(memory, text);
  if (units == nullptr) return;
  value->pwstrVal = units;
  // Counts UTF-16 units without the terminator that copyToHost adds.
  value->wstrLen = static_cast<uint32_t>(text.size());
  value->vt = VTYPE_PWSTR;
}

void putBool(tVariant* value, bool flag) {
  clearVariant(value);
  value->bVal = flag;
  value->vt = VTYPE_BOOL;
}

void putInt(tVariant* value, int32_t number) {
  clearVariant(value);
  value->lVal = number;
  value->vt = VTYPE_I4;
}

}  // namespace tavenor
