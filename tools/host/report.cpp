/*
 * Turns values into a JSON form and a readable form at once and assembles them into the record of
 * one call. Lists, objects and variants are built by joining the two forms of their parts, so
 * nesting needs no separate formatter, and Report picks one form when a field is added. A record
 * grows in line_ from begin through the field calls and reaches the output in one write at end.
 */
#include "tools/host/report.h"

#include <cmath>
#include <cstdint>

#include "base/text.h"

using namespace platform;

namespace {

// Works on UTF-16 units, so a character beyond U+FFFF comes out as two escapes, the surrogate pair
// that JSON expects.
std::string jsonQuote(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      const char bytes[] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
      out += "\\u" + tavenor::lowerHex(std::string_view(bytes, sizeof bytes));
    }
  }
  return out + "\"";
}

// Readable form: the text in double quotes, quotes and backslashes escaped, line breaks shown.
std::string textQuote(std::u16string_view text) {
  std::string out = "\"";
  // Comparing single UTF-8 bytes is enough here, because the bytes of a multi-byte character are
  // all 0x80 or above and can't match a quote, backslash or line break.
  for (char c : tavenor::wideToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

ReportValue real(double number) {
  // JSON has no literal for infinity or NaN, so these become a quoted string there and stay bare
  // in the text.
  if (!std::isfinite(number)) return {"\"" + std::to_string(number) + "\"", std::to_string(number)};
  char text[40];
  // Seventeen significant digits let a double be read back exactly, at the price of forms such as
  // 0.10000000000000001 for 0.1.
  std::snprintf(text, sizeof text, "%.17g", number);
  return {text, text};
}

// Returns null for a type without a name; reportVariant then prints "VT" and the number.
const char* typeName(uint16_t type) {
  switch (type) {
    case VTYPE_EMPTY:
      return "EMPTY";
    case VTYPE_I2:
      return "I2";
    case VTYPE_I4:
      return "I4";
    case VTYPE_R4:
      return "R4";
    case VTYPE_R8:
      return "R8";
    case VTYPE_PSTR:
      return "PSTR";
    case VTYPE_BOOL:
      return "BOOL";
    case VTYPE_UI1:
      return "UI1";
    case VTYPE_UI2:
      return "UI2";
    case VTYPE_UI4:
      return "UI4";
    case VTYPE_I8:
      return "I8";
    case VTYPE_UI8:
      return "UI8";
    case VTYPE_INT:
      return "INT";
    case VTYPE_UINT:
      return "UINT";
    case VTYPE_PWSTR:
      return "PWSTR";
    default:
      return nullptr;
  }
}

ReportValue variantValue(const platform::Value& v) {
  switch (v.vt) {
    case VTYPE_I2:
      return reportNumber(v.i2);
    case VTYPE_I4:
    case VTYPE_INT:
      return reportNumber(v.i4);
    case VTYPE_I8:
      return reportNumber(v.i8);
    case VTYPE_UI1:
      return reportNumber(v.ui1);
    case VTYPE_UI2:
      return reportNumber(v.ui2);
    case VTYPE_UI4:
    case VTYPE_UINT:
      return reportNumber(v.ui4);
    case VTYPE_UI8:
      // Doesn't go through reportNumber, whose signed parameter would turn values above 2^63-1
      // negative.
      return {std::to_string(v.ui8), std::to_string(v.ui8)};
    case VTYPE_R4:
      return real(v.r4);
    case VTYPE_R8:
      return real(v.r8);
    case VTYPE_BOOL:
      return reportBool(v.flag);
    case VTYPE_PSTR:
      // A null pointer gives a bare null, distinct from an empty string, which gives a pair of
      // quotes.
      if (v.pstr.bytes == nullptr) return {"null", "null"};
      return reportText(tavenor::utf8ToWide(std::string_view(v.pstr.bytes, v.pstr.length)));
    case VTYPE_PWSTR:
      if (v.pwstr.units == nullptr) return {"null", "null"};
      return reportText(std::u16string_view(v.pwstr.units, v.pwstr.length));
    default:
      // The empty text tells reportVariant to print the type alone, while JSON still gets a valid
      // value.
      return {"null", ""};
  }
}

}  // namespace

ReportValue reportNumber(long long number) { return {std::to_string(number), std::to_string(number)}; }

ReportValue reportBool(bool flag) { return {flag ? "true" : "false", flag ? "true" : "false"}; }

ReportValue reportText(std::u16string_view text) { return {jsonQuote(text), textQuote(text)}; }

// A non-null text must end in a zero unit, since its length is found by scanning for one.
ReportValue reportNullableText(const char16_t* text) {
  if (text == nullptr) return {"null", "null"};
  return reportText(text);
}

ReportValue reportVariant(const platform::Value& value) {
  // Follows the reference by recursion, so each level adds one BYREF wrapper around the target's
  // own type and value. With a null reference the value is reported by the code below instead.
  if ((value.vt & VTYPE_BYREF) != 0 && value.referenced != nullptr) {
    const ReportValue target = reportVariant(*value.referenced);
    return {"{\"type\":\"BYREF\",\"value\":" + target.json + "}", "BYREF " + target.text};
  }
  const char* name = typeName(value.vt);
  const std::string type = name != nullptr ? name : "VT" + std::to_string(value.vt);
  const ReportValue inner = variantValue(value);
  std::string text = type;
  // An I4 holding 5 reads "I4 5". An empty string still shows its quotes, because the quoted text
  // isn't empty.
  if (!inner.text.empty() && value.vt != VTYPE_EMPTY) text += " " + inner.text;
  return {"{\"type\":\"" + type + "\",\"value\":" + inner.json + "}", text};
}

// Member names go into the JSON unescaped, so they must hold no quotes, backslashes or control
// characters. Order and duplicates are kept as given.
ReportValue reportObject(const std::vector<std::pair<std::string, ReportValue>>& members) {
  ReportValue out{"{", ""};
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) {
      out.json += ",";
      out.text += " ";
    }
    out.json += "\"" + members[i].first + "\":" + members[i].second.json;
    out.text += members[i].first + "=" + members[i].second.text;
  }
  out.json += "}";
  return out;
}

// The semicolon keeps objects apart in the text, as their members are split by spaces: "a=1 b=2;
// a=3 b=4". No elements give "[]" and an empty text.
ReportValue reportList(const std::vector<ReportValue>& elements) {
  ReportValue out{"[", ""};
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      out.json += ",";
      out.text += "; ";
    }
    out.json += elements[i].json;
    out.text += elements[i].text;
  }
  out.json += "]";
  return out;
}

void Report::begin(const std::string& call, const std::vector<std::string>& args) {
  open_ = true;
  if (json_) {
    std::vector<ReportValue> list;
    for (const std::string& arg : args) list.push_back(reportText(tavenor::utf8ToWide(arg)));
    // The object stays open: field appends to it and end adds the closing brace. Assigning line_
    // drops whatever an earlier record left there.
    line_ = "{\"call\":" + reportText(tavenor::utf8ToWide(call)).json + ",\"args\":" + reportList(list).json;
  } else {
    line_ = "> " + call;
    for (const std::string& arg : args) {
      // An argument that is empty or holds a space, tab or quote is quoted, so that its limits
      // stay visible.
      const bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
      line_ += " " + (plain ? arg : textQuote(tavenor::utf8ToWide(arg)));
    }
    line_ += "\n";
  }
}

void Report::field(const std::string& key, const ReportValue& value) {
  if (json_) {
    // The leading comma is right even for the first field, since begin has already written "call"
    // and "args". The key is not escaped.
    line_ += ",\"" + key + "\":" + value.json;
  } else {
    line_ += "  " + key + ": " + value.text + "\n";
  }
}

void Report::end() {
  // line_ keeps its contents after writing, so this check is what stops a second end from printing
  // the record again.
  if (!open_) return;
  if (json_) line_ += "}\n";
  std::fwrite(line_.data(), 1, line_.size(), out_);
  // Flushed per record, so finished records are already handed over if a later call brings the
  // process down.
  std::fflush(out_);
  open_ = false;
}
