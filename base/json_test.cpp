/*
 * Checks parseJson, the JsonValue accessors and jsonEscape against literal documents. Most cases
 * sit in tables: a loop runs each row through the parser, compares the result and streams the
 * input so that a failure names its row. The accessor tests start from text as well, through
 * parsed(), so they depend on the parser working. The last test ties both directions together by
 * escaping bytes and parsing them back.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavenor {
namespace {

// EXPECT_TRUE does not stop the test: when the text is refused, the failure is recorded and the
// caller goes on with a value that is still Null.
JsonValue parsed(std::string_view text) {
  JsonValue value;
  EXPECT_TRUE(parseJson(text, value)) << text;
  return value;
}

TEST(ParseJson, AcceptsAndRejectsDocuments) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", false},
      {" \t\r\n", false},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBB\xBF{}", true},
      {"{}\n", true},
      {" [ ] ", true},
      {"{} x", false},
      {"{}{}", false},
      {"[1,2,]", false},
      {"{\"a\":1,}", false},
      {"[,1]", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"{\"a\":}", false},
      {"[1 2]", false},
      {"[1", false},
      {"{\"a\":1", false},
      {"\"open", false},
      {"\"bad \\q\"", false},
      {"\"\\u12\"", false},
      {"\"\\u12g4\"", false},
      {"\"\\", false},
      {"true", true},
      {"false", true},
      {"null", true},
      {"TRUE", false},
      {"True", false},
      {"nul", false},
      {"truex", false},
      {"[true,false,null]", true},
      {"\"raw \x01\n\xFF bytes\"", true},
      {"{\"a\":[{\"b\":[]},\"c\",-1.5e2]}", true},
  };
  for (const auto& c : cases) {
    JsonValue value;
    EXPECT_EQ(parseJson(c.text, value), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(ParseJson, FailureLeavesTheTargetUntouched) {
  JsonValue target = parsed("{\"keep\":1}");
  // The text breaks off after a nested array and object have been read, so a parser that filled
  // target as it went would leave parts of them behind.
  EXPECT_FALSE(parseJson("{\"a\":[1,2,{\"b\":\"c\"}],", target));
  EXPECT_EQ(target.member("keep").asInt(0), 1);
  ASSERT_TRUE(parseJson("[7]", target));
  EXPECT_EQ(target.kind, JsonValue::Array);
  EXPECT_TRUE(target.members.empty());
}

TEST(ParseJson, LimitsNestingTo64Levels) {
  // A scalar counts as a level of its own: 63 arrays around 1 make 64 and pass, 64 arrays around 1
  // make 65 and fail.
  auto nested = [](int arrays, std::string_view inner) {
    return std::string(size_t(arrays), '[') + std::string(inner) + std::string(size_t(arrays), ']');
  };
  JsonValue value;
  EXPECT_TRUE(parseJson(nested(64, ""), value));
  EXPECT_FALSE(parseJson(nested(65, ""), value));
  EXPECT_TRUE(parseJson(nested(63, "1"), value));
  EXPECT_FALSE(parseJson(nested(64, "1"), value));
  // Objects share the same count: 63 of them plus the 0 make 64 levels, and wrapping the 0 in an
  // array makes 65.
  std::string objects;
  for (int k = 0; k < 63; ++k) objects += "{\"k\":";
  EXPECT_TRUE(parseJson(objects + "0" + std::string(63, '}'), value));
  EXPECT_FALSE(parseJson(objects + "[0]" + std::string(63, '}'), value));
  // A deep hostile document fails without exhausting the stack.
  EXPECT_FALSE(parseJson(std::string(1000000, '['), value));
}

// A high and a low surrogate join into one code point: d83d and de00 give 0x10000 + 0x3d * 0x400 +
// 0x200 = 0x1f600, four bytes of UTF-8. An unpaired one becomes three bytes by itself.
TEST(ParseJson, DecodesEscapes) {
  struct Case {
    const char* text;
    // A std::string, because one row expects a zero byte, which would end a C string.
    std::string bytes;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u0416")", "\xD0\x96"},
      {R"("\u0000x")", std::string("\0x", 2)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800")", "\xED\xA0\x80"},
      {R"("\udc00\ud800")", "\xED\xB0\x80\xED\xA0\x80"},
      {R"("\ud800\u0041")",
       "\xED\xA0\x80"
       "A"},  // not a low surrogate: each on its own
      {R"("\ud800\ud800\udc00")", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {R"("\ud800\n")", "\xED\xA0\x80\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).text, c.bytes) << c.text;
  // Keys decode like values and compare by their decoded bytes.
  EXPECT_EQ(parsed(R"({"\u0061":5})").member("a").asInt(0), 5);
}

TEST(ParseJson, ReadsLenientNumbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"-0.5", -0.5}, {"1e3", 1000},  {"+1", 1},
      {"0x1F", 31},   {"007", 7},     {".5", 0.5},
      {"5.", 5},      {"1E-2", 0.01}, {"123456789012", 123456789012.0},
  };
  for (const auto& c : cases) {
    const JsonValue value = parsed(c.text);
    EXPECT_EQ(value.kind, JsonValue::Number) << c.text;
    EXPECT_EQ(value.number, c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(parsed("[-inf]").elements[0].number));
  // NaN is unequal to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(parsed("nan").number));
  JsonValue value;
  // A number must use up its text: 1.2 is a readable start of 1.2.3, yet the leftover .3 makes the
  // document invalid.
  EXPECT_FALSE(parseJson("-", value));
  EXPECT_FALSE(parseJson("[1.2.3]", value));
  EXPECT_FALSE(parseJson("0x", value));
}

TEST(JsonValue, KeepsDocumentOrderAndDuplicates) {
  const JsonValue value = parsed(R"({"a":1,"b":[true,"x",null],"a":2})");
  ASSERT_EQ(value.kind, JsonValue::Object);
  ASSERT_EQ(value.members.size(), 3u);
  EXPECT_EQ(value.members[2].first, "a");
  EXPECT_EQ(value.member("a").number, 1);
  const JsonValue& list = value.member("b");
  ASSERT_EQ(list.elements.size(), 3u);
  EXPECT_TRUE(list.elements[0].flag);
  EXPECT_EQ(list.elements[1].text, "x");
  EXPECT_EQ(list.elements[2].kind, JsonValue::Null);
}

TEST(JsonValue, MemberFallsBackToTheMissingValue) {
  const JsonValue object = parsed(R"({"data":{"processId":"p-1"},"A":1})");
  EXPECT_EQ(object.member("data").member("processId").asText(""), "p-1");
  // Addresses are compared, not kinds: the result has to be the one shared object, which also
  // outlives the temporaries used below.
  EXPECT_EQ(&object.member("a"), &JsonValue::missing());  // keys are case-sensitive
  // The missing value answers member() with itself, so a chain of lookups needs no checks in
  // between.
  EXPECT_EQ(&object.member("data").member("x").member("y"), &JsonValue::missing());
  EXPECT_EQ(&parsed("[1]").member("0"), &JsonValue::missing());
  EXPECT_EQ(&parsed("\"s\"").member("s"), &JsonValue::missing());
  EXPECT_EQ(JsonValue::missing().asText(""), "");
  EXPECT_EQ(JsonValue::missing().kind, JsonValue::Null);
}

// The default of -1 cannot be confused with the 0 that false gives. A String is read up to the
// first non-digit, its sign must touch the digits, and a value beyond int64_t stops at the nearer
// limit; nan has no nearer limit and takes the default.
TEST(JsonValue, AsIntConvertsOrDefaults) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"42.9", 42},
      {"-42.9", -42},
      {"\" 77x\"", 77},
      {"\"12abc\"", 12},
      {"\"+5\"", 5},
      {"\"-0012\"", -12},
      {"\"abc\"", -1},
      {"\"\"", -1},
      {"\"- 5\"", -1},
      {"\"99999999999999999999\"", std::numeric_limits<int64_t>::max()},
      {"\"-9223372036854775808\"", std::numeric_limits<int64_t>::min()},
      {"\"-9223372036854775809\"", std::numeric_limits<int64_t>::min()},
      {"\"9223372036854775807\"", std::numeric_limits<int64_t>::max()},
      {"1e30", std::numeric_limits<int64_t>::max()},
      {"-1e30", std::numeric_limits<int64_t>::min()},
      {"-inf", std::numeric_limits<int64_t>::min()},
      {"nan", -1},
      {"true", 1},
      {"false", 0},
      {"null", -1},
      {"[1]", -1},
      {"{}", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).asInt(-1), c.expected) << c.text;
}

// Whole numbers print in full below 9e15 in size: 8999999999999999 keeps its digits,
// 9000000000000000 goes through %g, whose six significant digits also cut 3.14159265 to 3.14159.
TEST(JsonValue, AsTextPrintsOrDefaults) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"8999999999999999", "8999999999999999"},
      {"9000000000000000", "9e+15"},
      {"-8999999999999999", "-8999999999999999"},
      {"12.5", "12.5"},
      {"42.0", "42"},
      {"-3", "-3"},
      {"0.5", "0.5"},
      {"3.14159265", "3.14159"},
      {"1e16", "1e+16"},
      {"1e300", "1e+300"},
      {"false", "false"},
      {"true", "true"},
      {"\"text\"", "text"},
      {"null", "dflt"},
      {"[]", "dflt"},
      {"{}", "dflt"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).asText("dflt"), c.expected) << c.text;
}

TEST(JsonEscape, EscapesControlsQuotesAndBackslashOnly) {
  EXPECT_EQ(jsonEscape("\t\"\x01\xD0\x96"), "\\t\\\"\\u0001\xD0\x96");
  // The explicit length 7 keeps the final zero byte; 0x7F and the slash come through unescaped.
  EXPECT_EQ(jsonEscape(std::string("\n\r\\\x1F\x7F/\0", 7)), "\\n\\r\\\\\\u001f\x7F/\\u0000");
  EXPECT_EQ(jsonEscape("\b\f"), "\\u0008\\u000c");
  // Whatever is escaped reads back as the same bytes.
  std::string all;
  // All 256 byte values together are not valid UTF-8, so neither direction may reject or alter
  // bytes from 0x80 up.
  for (int byte = 0; byte < 256; ++byte) all += char(byte);
  EXPECT_EQ(parsed("\"" + jsonEscape(all) + "\"").text, all);
}

}  // namespace
}  // namespace tavenor
