// The JSON reader on arbitrary bytes. Besides surviving any input, a parsed document must come
// back unchanged after being written the way our own files are written (keys and strings through
// jsonEscape, numbers in their shortest exact form), a failed parse must leave the target alone,
// and the accessors must keep their promises on every node.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz/check.h"

namespace {

using tavenor::JsonValue;

void writeNumber(double number, std::string& out) {
  char buffer[64];
  const auto outcome = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, outcome.ptr);
}

void writeValue(const JsonValue& value, std::string& out) {
  switch (value.kind) {
    case JsonValue::Null:
      out += "null";
      break;
    case JsonValue::Boolean:
      out += value.flag ? "true" : "false";
      break;
    case JsonValue::Number:
      writeNumber(value.number, out);
      break;
    case JsonValue::String:
      out += '"' + tavenor::jsonEscape(value.text) + '"';
      break;
    case JsonValue::Array:
      out += '[';
      for (size_t k = 0; k < value.elements.size(); ++k) {
        if (k > 0) out += ',';
        writeValue(value.elements[k], out);
      }
      out += ']';
      break;
    case JsonValue::Object:
      out += '{';
      for (size_t k = 0; k < value.members.size(); ++k) {
        if (k > 0) out += ',';
        out += '"' + tavenor::jsonEscape(value.members[k].first) + "\":";
        writeValue(value.members[k].second, out);
      }
      out += '}';
      break;
  }
}

bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool sameTree(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonValue::Null:
      return true;
    case JsonValue::Boolean:
      return a.flag == b.flag;
    case JsonValue::Number:
      return sameNumber(a.number, b.number);
    case JsonValue::String:
      return a.text == b.text;
    case JsonValue::Array:
      if (a.elements.size() != b.elements.size()) return false;
      for (size_t k = 0; k < a.elements.size(); ++k) {
        if (!sameTree(a.elements[k], b.elements[k])) return false;
      }
      return true;
    case JsonValue::Object:
      if (a.members.size() != b.members.size()) return false;
      for (size_t k = 0; k < a.members.size(); ++k) {
        if (a.members[k].first != b.members[k].first) return false;
        if (!sameTree(a.members[k].second, b.members[k].second)) return false;
      }
      return true;
  }
  return false;
}

// Only the field of the node's own kind carries meaning.
void checkNode(const JsonValue& value, int level) {
  FUZZ_CHECK(level <= 64);
  FUZZ_CHECK(value.asText("default").size() <= 63 || value.kind == JsonValue::String);
  const int64_t whole = value.asInt(-7);
  if (value.kind == JsonValue::Boolean) FUZZ_CHECK(whole == (value.flag ? 1 : 0));
  if (value.kind == JsonValue::Number && std::isfinite(value.number) && std::fabs(value.number) < 9e18) {
    FUZZ_CHECK(whole == static_cast<int64_t>(value.number));
  }
  for (const auto& element : value.elements) checkNode(element, level + 1);
  for (size_t k = 0; k < value.members.size(); ++k) {
    const auto& member = value.members[k];
    // The first member of that key answers, whatever duplicates follow.
    size_t first = 0;
    while (value.members[first].first != member.first) ++first;
    FUZZ_CHECK(&value.member(member.first) == &value.members[first].second);
    checkNode(member.second, level + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonValue document;
  document.kind = JsonValue::String;
  document.text = "untouched";
  if (!tavenor::parseJson(text, document)) {
    FUZZ_CHECK(document.kind == JsonValue::String && document.text == "untouched");
    return 0;
  }
  checkNode(document, 1);
  std::string written;
  writeValue(document, written);
  JsonValue again;
  FUZZ_CHECK(tavenor::parseJson(written, again));
  FUZZ_CHECK(sameTree(document, again));
  return 0;
}
