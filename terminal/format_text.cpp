/*
 * Renders a printf-like format into UTF-16 text in one pass. formatTextList copies ordinary
 * characters and hands each '%' to parsePlaceholder, whose Placeholder then goes with the next
 * argument to render. There the conversion letter and the argument's own kind together choose
 * integer or text rendering, so a mismatch still yields text. No state outlives a call.
 */
#include "terminal/format_text.h"

#include "base/text.h"

namespace tavenor {
namespace {

// The defaults mean no flags, no width and no precision. A default Placeholder is therefore also
// used to render an argument whose kind does not fit its conversion.
struct Placeholder {
  bool leftAlign = false, zeroPad = false, plus = false, space = false, alternate = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  int bits = 32;  // integer width named by the length modifier
  char16_t conversion = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads digits at pos; saturates well below anything that could exhaust memory.
size_t readCount(std::u16string_view format, size_t& pos) {
  size_t value = 0;
  while (pos < format.size() && isDigit(format[pos])) {
    value = value * 10 + static_cast<size_t>(format[pos] - u'0');
    // Clamping at every digit keeps the next multiplication small, at most 1023 * 10 + 9, so a
    // digit run of any length cannot overflow. The surplus digits are still consumed: "99999"
    // gives 1023 with pos after the last 9.
    if (value > MaxFormattedChars) value = MaxFormattedChars;
    ++pos;
  }
  return value;
}

// pos may equal text.size(), which compares an empty view and gives false for a non-empty prefix;
// beyond that substr throws. Callers keep to this because their position never passes the end.
bool startsWith(std::u16string_view text, size_t pos, std::u16string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// Parses the placeholder after '%' at pos; false when it is not one (pos then unchanged).
bool parsePlaceholder(std::u16string_view format, size_t& pos, Placeholder& place) {
  // Work on a copy, so that every failing return leaves pos just after the '%' and the caller can
  // copy the rest literally.
  size_t p = pos;
  for (; p < format.size(); ++p) {
    char16_t c = format[p];
    if (c == u'-')
      place.leftAlign = true;
    else if (c == u'0')
      place.zeroPad = true;
    else if (c == u'+')
      place.plus = true;
    else if (c == u' ')
      place.space = true;
    else if (c == u'#')
      place.alternate = true;
    else
      break;
  }
  // The flag loop has already taken leading zeros, so "%08x" arrives here as zeroPad with "8" left
  // for the width.
  place.width = readCount(format, p);
  if (p < format.size() && format[p] == u'.') {
    ++p;
    place.hasPrecision = true;
    place.precision = readCount(format, p);
  }
  // Longer modifiers must be tried before their own prefixes: if "l" came before "ll", "%lld"
  // would meet the second 'l' as its conversion and be refused.
  if (startsWith(format, p, u"hh")) {
    place.bits = 8;
    p += 2;
  } else if (startsWith(format, p, u"h")) {
    place.bits = 16;
    p += 1;
  } else if (startsWith(format, p, u"ll")) {
    place.bits = 64;
    p += 2;
  } else if (startsWith(format, p, u"I64")) {
    place.bits = 64;
    p += 3;
  } else if (startsWith(format, p, u"I32")) {
    place.bits = 32;
    p += 3;
  } else if (p < format.size() && (format[p] == u'l' || format[p] == u'z' || format[p] == u'j' || format[p] == u't')) {
    place.bits = 64;
    p += 1;
  }
  // The format ended inside the placeholder, as in "%-5".
  if (p >= format.size()) return false;
  place.conversion = format[p];
  switch (place.conversion) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'c':
    case u's':
    case u'S':
      pos = p + 1;
      return true;
    default:
      return false;
  }
}

// Shifting a 64-bit value by 64 is undefined, so full width returns early. With 8 bits the mask is
// 0xFF and 0x1FF becomes 0xFF.
uint64_t truncateUnsigned(uint64_t value, int bits) { return bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1); }

// The narrowing cast keeps the low bits and the return widens them with their sign: 255 at 8 bits
// becomes -1, and 4294967297 at 32 bits becomes 1.
int64_t truncateSigned(uint64_t value, int bits) {
  switch (bits) {
    case 8:
      return static_cast<int8_t>(value);
    case 16:
      return static_cast<int16_t>(value);
    case 32:
      return static_cast<int32_t>(value);
    default:
      return static_cast<int64_t>(value);
  }
}

std::u16string digitsOf(uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string text;
  // Digits come out lowest first, hence the insertion at the front: 47 in base 16 gives "f", then
  // "2f". The body runs once even for zero, which gives "0".
  do {
    text.insert(text.begin(), static_cast<char16_t>(digits[value % base]));
    value /= base;
  } while (value != 0);
  return text;
}

// Sign or hex prefix stays apart from the digits until the end, so that zeros land between them:
// "%05d" of -42 has one sign and two digits, gains two zeros and becomes "-0042".
std::u16string renderInteger(const Placeholder& place, const FormatArg& arg) {
  std::u16string sign;
  uint64_t magnitude = 0;
  bool isSigned = place.conversion == u'd' || place.conversion == u'i';
  if (isSigned) {
    int64_t value = truncateSigned(arg.number, place.bits);
    // Negated as unsigned because the lowest int64_t has no positive counterpart and negating it
    // directly would overflow.
    magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (value < 0)
      sign = u"-";
    else if (place.plus)
      sign = u"+";
    else if (place.space)
      sign = u" ";
  } else {
    magnitude = truncateUnsigned(arg.number, place.bits);
  }
  bool hex = place.conversion == u'x' || place.conversion == u'X';
  std::u16string digits = digitsOf(magnitude, hex ? 16 : 10, place.conversion == u'X');
  // As in printf, an explicit precision of 0 prints the value zero as no digits at all.
  if (place.hasPrecision && place.precision == 0 && magnitude == 0) digits.clear();
  if (place.hasPrecision && digits.size() < place.precision) digits.insert(0, place.precision - digits.size(), u'0');
  // Stored as the sign so that zero padding follows the prefix: "%#06x" of 255 gives "0x00ff".
  if (hex && place.alternate && magnitude != 0) sign = place.conversion == u'X' ? u"0X" : u"0x";
  // A left-align flag or a precision switches zero padding off; render then fills the width with
  // spaces.
  if (place.zeroPad && !place.leftAlign && !place.hasPrecision && sign.size() + digits.size() < place.width)
    digits.insert(0, place.width - sign.size() - digits.size(), u'0');
  return sign + digits;
}

std::u16string renderText(const Placeholder& place, const FormatArg& arg) {
  std::u16string text;
  if (arg.kind == FormatArg::Wide)
    text.assign(arg.wide);
  else if (arg.kind == FormatArg::Narrow)
    text = utf8ToWide(arg.narrow);
  else
    text = renderInteger(Placeholder{}, arg);  // a number where text was expected
  // Precision counts UTF-16 units after decoding, not the bytes of a narrow argument.
  if (place.hasPrecision && text.size() > place.precision) text.resize(place.precision);
  return text;
}

std::u16string render(const Placeholder& place, const FormatArg* arg) {
  // A missing argument gives nothing, not even the padding its width asks for.
  if (!arg) return std::u16string();
  std::u16string text;
  if (place.conversion == u's' || place.conversion == u'S') {
    text = renderText(place, *arg);
  } else if (arg->kind == FormatArg::Signed || arg->kind == FormatArg::Unsigned) {
    if (place.conversion == u'c')
      text.assign(1, static_cast<char16_t>(arg->number));
    else
      text = renderInteger(place, *arg);
  } else {
    text = renderText(Placeholder{}, *arg);  // text where a number was expected
  }
  // Zero-padded integers already fill the width here, so they gain no spaces.
  if (text.size() < place.width) {
    size_t pad = place.width - text.size();
    if (place.leftAlign)
      text.append(pad, u' ');
    else
      text.insert(0, pad, u' ');
  }
  return text;
}

}  // namespace

std::u16string formatTextList(std::u16string_view format, const FormatArg* args, size_t count) {
  std::u16string out;
  size_t next = 0;
  // Running on at exactly the limit lets longer output exceed it, which is how the cut below tells
  // overlong text from an exact fit. A single argument may overshoot by far.
  for (size_t pos = 0; pos < format.size() && out.size() <= MaxFormattedChars;) {
    char16_t c = format[pos++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    if (pos < format.size() && format[pos] == u'%') {
      out.push_back(u'%');
      ++pos;
      continue;
    }
    Placeholder place;
    // Just the '%' is emitted and no argument is used up; the characters after it are copied by
    // later rounds, so "%q" comes out unchanged.
    if (!parsePlaceholder(format, pos, place)) {
      out.push_back(u'%');
      continue;
    }
    const FormatArg* arg = next < count ? &args[next] : nullptr;
    // Advances even when the arguments have run out, so later placeholders stay empty too.
    ++next;
    out += render(place, arg);
  }
  if (out.size() > MaxFormattedChars) {
    size_t keep = MaxFormattedChars;
    // A high surrogate left alone at the end would be half a character.
    if (out[keep - 1] >= 0xD800 && out[keep - 1] <= 0xDBFF) --keep;
    out.resize(keep);
  }
  return out;
}

}  // namespace tavenor
