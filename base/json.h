// The JSON document model: every document the driver reads is parsed into JsonValue and read
// through accessors that fall back to the caller's default. Writers assemble their text from
// fixed fragments and jsonEscape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavenor {

class JsonValue {
 public:
  enum Kind { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  Kind kind = Null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> elements;
  std::vector<std::pair<std::string, JsonValue>> members;

  // First member with this key of an Object; the shared missing (Null) value otherwise.
  const JsonValue& member(std::string_view key) const;
  // Number truncated toward zero, leading integer of a String (saturating), 1/0 for a Boolean;
  // the default for everything else.
  int64_t asInt(int64_t defaultValue) const;
  // "true"/"false", a Number as "%.0f" or "%g", a String's text; the default otherwise.
  std::string asText(std::string_view defaultValue) const;

  // The process-wide immutable missing value.
  static const JsonValue& missing();
};

// True and target replaced when text is exactly one valid document; false and target untouched.
bool parseJson(std::string_view text, JsonValue& target);
// Escapes for use between double quotes.
std::string jsonEscape(std::string_view bytes);

}  // namespace tavenor
