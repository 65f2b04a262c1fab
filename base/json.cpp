// A single-pass recursive-descent reader. The items of a container are first collected in a
// scratch vector kept per nesting level for the whole parse, then moved into a vector of exactly
// their number: one allocation per container and per long string. On any fault the partly built
// tree is dropped as a whole.
#include "base/json.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace tavenor {

namespace {

constexpr int MaxDepth = 64;

// Word-at-a-time byte tests. All our targets are little-endian: the byte at the lowest address
// is the lowest byte of the word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scans assume little-endian");
constexpr uint64_t OnesInBytes = 0x0101010101010101;
constexpr uint64_t HighBits = 0x8080808080808080;

uint64_t loadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of each byte equal to c. A borrow can also mark a byte just above a true match,
// never one below, so the lowest mark is always a true match.
uint64_t bytesEqualTo(uint64_t word, char c) {
  const uint64_t zeroWhereEqual = word ^ (OnesInBytes * static_cast<unsigned char>(c));
  return (zeroWhereEqual - OnesInBytes) & ~zeroWhereEqual & HighBits;
}

// Index of the lowest byte with any bit set; the word is not zero.
size_t firstMarkedByte(uint64_t marks) { return size_t(__builtin_ctzll(marks)) / 8; }

class Parser {
 public:
  Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool parseDocument(JsonValue& target) {
    if (!parseValue(target, 1)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* const end_;
  // Scratch items of the container being read at each level, reused by every container there.
  std::vector<JsonValue> elementScratch_[MaxDepth + 1];
  std::vector<std::pair<std::string, JsonValue>> memberScratch_[MaxDepth + 1];

  template <typename Item>
  static void moveOut(std::vector<Item>& scratch, std::vector<Item>& target) {
    target.reserve(scratch.size());
    for (auto& item : scratch) target.push_back(std::move(item));
    scratch.clear();
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // The scanning loops below work on a local copy of the position, which the compiler then keeps
  // in a register, and look at eight bytes at a time where at least eight are left.
  void skipSpace() {
    const char* p = p_;
    while (p < end_ && isSpace(*p)) {
      ++p;
      // Indentation: runs of blanks after a line break, skipped a word at a time.
      for (; end_ - p >= 8; p += 8) {
        const uint64_t others = loadWord(p) ^ (OnesInBytes * ' ');
        if (others != 0) {
          p += firstMarkedByte(others);
          break;
        }
      }
    }
    p_ = p;
  }

  // Skips white space and consumes c when it comes next.
  bool take(char c) {
    skipSpace();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool literal(const char* word, size_t length) {
    if (size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
    p_ += length;
    return true;
  }

  bool parseValue(JsonValue& value, int depth) {
    if (depth > MaxDepth) return false;
    skipSpace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        ++p_;
        value.kind = JsonValue::Object;
        return parseObject(value, depth);
      case '[':
        ++p_;
        value.kind = JsonValue::Array;
        return parseArray(value, depth);
      case '"':
        ++p_;
        value.kind = JsonValue::String;
        return parseString(value.text);
      case 't':
        value.kind = JsonValue::Boolean;
        value.flag = true;
        if (literal("true", 4)) return true;
        break;
      case 'f':
        value.kind = JsonValue::Boolean;
        if (literal("false", 5)) return true;
        break;
      case 'n':
        if (literal("null", 4)) return true;
        break;
    }
    // Anything else, including "nan", "inf" and the misspelt literals, goes to the number reader.
    value.kind = JsonValue::Number;
    value.flag = false;
    const size_t used = parseCNumber(std::string_view(p_, size_t(end_ - p_)), value.number);
    p_ += used;
    return used > 0;
  }

  bool parseArray(JsonValue& array, int depth) {
    if (take(']')) return true;
    auto& items = elementScratch_[depth];
    items.clear();
    do {
      items.emplace_back();
      if (!parseValue(items.back(), depth + 1)) return false;
    } while (take(','));
    if (!take(']')) return false;
    moveOut(items, array.elements);
    return true;
  }

  bool parseObject(JsonValue& object, int depth) {
    if (take('}')) return true;
    auto& items = memberScratch_[depth];
    items.clear();
    do {
      if (!take('"')) return false;
      items.emplace_back();
      auto& member = items.back();
      if (!parseString(member.first) || !take(':')) return false;
      if (!parseValue(member.second, depth + 1)) return false;
    } while (take(','));
    if (!take('}')) return false;
    moveOut(items, object.members);
    return true;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads four hexadecimal digits at p; -1 when they are not there.
  long readHex4(const char* p) const {
    if (end_ - p < 4) return -1;
    long unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hexValue(p[k]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  static void appendUtf8(std::string& out, unsigned long code) {
    // Lone surrogates take their plain three-byte form, so this is not validated UTF-8 on purpose.
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }

  // After "\u": one code unit, or a surrogate pair when a high surrogate is followed by an
  // escaped low one. A high surrogate followed by any other escape stands alone and the escape
  // after it is read on its own.
  bool parseUnicodeEscape(std::string& out) {
    const long unit = readHex4(p_);
    if (unit < 0) return false;
    p_ += 4;
    if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const long low = readHex4(p_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        p_ += 6;
        appendUtf8(out, 0x10000 + ((unsigned long)(unit - 0xD800) << 10) + (unsigned long)(low - 0xDC00));
        return true;
      }
    }
    appendUtf8(out, (unsigned long)unit);
    return true;
  }

  bool parseString(std::string& out) {
    for (;;) {
      const char* run = p_;
      const char* p = run;
      for (; end_ - p >= 8; p += 8) {
        const uint64_t word = loadWord(p);
        const uint64_t stops = bytesEqualTo(word, '"') | bytesEqualTo(word, '\\');
        if (stops != 0) {
          p += firstMarkedByte(stops);
          break;
        }
      }
      while (p < end_ && *p != '"' && *p != '\\') ++p;
      p_ = p;
      out.append(run, size_t(p - run));
      if (p_ == end_) return false;
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      const char escape = *p_++;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!parseUnicodeEscape(out)) return false;
          break;
        default:
          return false;
      }
    }
  }
};

// Leading decimal integer of a text as strtoll reads it, saturating at the 64-bit limits.
bool leadingInteger(std::string_view text, int64_t& result) {
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string_view::npos) return false;
  const LeadingInteger read = readLeadingInteger(text, start);
  result = read.value;
  return read.found;
}

int64_t truncateNumber(double number, int64_t defaultValue) {
  if (std::isnan(number)) return defaultValue;
  // 2^63 is exactly representable; everything at or beyond it saturates, as do the infinities.
  if (number >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (number <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

}  // namespace

const JsonValue& JsonValue::missing() {
  static const JsonValue value;
  return value;
}

const JsonValue& JsonValue::member(std::string_view key) const {
  if (kind == Object) {
    for (const auto& entry : members) {
      if (entry.first == key) return entry.second;
    }
  }
  return missing();
}

int64_t JsonValue::asInt(int64_t defaultValue) const {
  switch (kind) {
    case Number:
      return truncateNumber(number, defaultValue);
    case String: {
      int64_t value = 0;
      return leadingInteger(text, value) ? value : defaultValue;
    }
    case Boolean:
      return flag ? 1 : 0;
    default:
      return defaultValue;
  }
}

std::string JsonValue::asText(std::string_view defaultValue) const {
  switch (kind) {
    case Boolean:
      return flag ? "true" : "false";
    case Number:
      if (std::floor(number) == number && std::fabs(number) < 9e15) return formatWhole(number);
      return formatGeneral(number);
    case String:
      return text;
    default:
      return std::string(defaultValue);
  }
}

bool parseJson(std::string_view text, JsonValue& target) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
  JsonValue document;
  if (!Parser(begin, end).parseDocument(document)) return false;
  target = std::move(document);
  return true;
}

std::string jsonEscape(std::string_view bytes) {
  std::string escaped;
  escaped.reserve(bytes.size() + 8);
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          escaped += "\\u00";
          escaped += lowerHex(std::string_view(&c, 1));
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace tavenor
