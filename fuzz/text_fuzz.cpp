// The UTF-8/UTF-16 conversions on arbitrary input, read once as bytes and once as 16-bit units.
// Whatever comes in, what goes out is well formed; valid text survives a round trip unchanged, and
// invalid text is repaired once and then stays as it is. Validity is judged here by a separate,
// deliberately plain reading of the encodings, not by the code under test.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/check.h"

namespace {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Well-formed UTF-16: every high surrogate followed by a low one, no low surrogate alone.
bool validUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

void checkBytes(std::string_view bytes) {
  const std::u16string wide = tavenor::utf8ToWide(bytes);
  FUZZ_CHECK(validUtf16(wide));
  FUZZ_CHECK(wide.size() <= bytes.size());
  const std::string back = tavenor::wideToUtf8(wide);
  FUZZ_CHECK(validUtf8(back));
  FUZZ_CHECK((back == bytes) == validUtf8(bytes));
  FUZZ_CHECK(tavenor::utf8ToWide(back) == wide);
}

void checkUnits(std::u16string_view units) {
  const std::string bytes = tavenor::wideToUtf8(units);
  FUZZ_CHECK(validUtf8(bytes));
  FUZZ_CHECK(bytes.size() <= units.size() * 3);
  const std::u16string back = tavenor::utf8ToWide(bytes);
  FUZZ_CHECK(validUtf16(back));
  FUZZ_CHECK((back == units) == validUtf16(units));
  FUZZ_CHECK(tavenor::wideToUtf8(back) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  // The same bytes as little-endian 16-bit units (an odd last byte is left out).
  std::u16string units(size / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8));
  }
  checkUnits(units);
  return 0;
}
