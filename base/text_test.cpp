#include "base/text.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

TEST(Utf8ToWide, DecodesAndReplacesEachMalformedSequence) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0", u"Касса"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xC3\x28", u"\uFFFD("},                           // lead byte without its continuation
      {"\xC3", u"\uFFFD"},                                // truncated at the end
      {"\xE2\x82", u"\uFFFD"},                            // truncated three-byte form: one U+FFFD
      {"\x80\xBF", u"\uFFFD\uFFFD"},                      // stray continuation bytes
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFE\xFFx", u"\uFFFD\uFFFDx"},
      {"\xF0\x9F\x98x", u"\uFFFDx"},  // a bad run exactly as long as its U+FFFD
      {"\xEF\xBF\xBD", u"\uFFFD"},    // U+FFFD itself is well-formed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.bytes), c.wide) << testing::PrintToString(c.bytes);
    // Repairing in place gives what a trip through UTF-16 gives.
    EXPECT_EQ(repairUtf8(c.bytes), wideToUtf8(c.wide)) << testing::PrintToString(c.bytes);
  }
}

TEST(WideToUtf8, EncodesAndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"Ошибка", "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC00x", "\xEF\xBF\xBDx"},
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // first high unpaired, then a pair
  };
  for (const auto& c : cases) EXPECT_EQ(wideToUtf8(c.wide), c.bytes);
  // Every well-formed text survives the round trip.
  const std::u16string all = u"Aé€Ж\U0001F600\uFFFF";
  EXPECT_EQ(utf8ToWide(wideToUtf8(all)), all);
}

TEST(TextHelpers, FoldAndTrimOnlyWhatTheyMust) {
  EXPECT_EQ(toLowerAscii(u"LogEnabled"), u"logenabled");
  EXPECT_EQ(toLowerAscii(u"ИСТИНА Истина ÀZ"), u"ИСТИНА Истина Àz");
  EXPECT_EQ(toUpperAscii(u"alaqan Истина àz"), u"ALAQAN Истина àZ");
  // Byte text: UTF-8 lead and continuation bytes are never letters; only the 26 on each side fold.
  EXPECT_EQ(toLowerAscii("@AZ[`az{ \xD0\x96\xC3\x80"), "@az[`az{ \xD0\x96\xC3\x80");
  EXPECT_EQ(toUpperAscii("@AZ[`az{ \xD0\xB6\xC3\xA0"), "@AZ[`AZ{ \xD0\xB6\xC3\xA0");

  EXPECT_EQ(trimSpaces(u"\t  192.168.1.66\u00A0"), u"192.168.1.66");
  EXPECT_EQ(trimSpaces(u"   "), u"");
  EXPECT_EQ(trimSpaces(u"\u3000\u2028a b\u0085\v\u202F"), u"a b");
  EXPECT_EQ(trimSpaces(u"\u200Bx"), u"\u200Bx");  // zero-width space is not white space
}

TEST(TextHelpers, PercentEncodesEveryByteButTheUnreserved) {
  EXPECT_EQ(percentEncode(""), "");
  EXPECT_EQ(percentEncode("-._~AZaz09"), "-._~AZaz09");
  EXPECT_EQ(percentEncode("/"), "%2F");
  EXPECT_EQ(percentEncode("a+b/c=d&e"), "a%2Bb%2Fc%3Dd%26e");
  EXPECT_EQ(percentEncode("\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0 1"), "%D0%9A%D0%B0%D1%81%D1%81%D0%B0%201");
  EXPECT_EQ(percentEncode(std::string("\0\xFF", 2)), "%00%FF");
}

TEST(TextHelpers, HexHasTwoDigitsPerByteHighNibbleFirst) {
  const unsigned char bytes[] = {0x00, 0xFF, 0x0A, 0xA0, 0x7F};
  EXPECT_EQ(lowerHex(bytes, sizeof bytes), "00ff0aa07f");
  EXPECT_EQ(upperHex(bytes, sizeof bytes), "00FF0AA07F");
  EXPECT_EQ(lowerHex(std::string("\0\xFF", 2)), "00ff");
  EXPECT_EQ(lowerHex(bytes, 0), "");
}

TEST(TextHelpers, LeadingIntegerReadsSignAndDigitsAndSaturates) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  constexpr int64_t Max32 = std::numeric_limits<int32_t>::max();
  constexpr int64_t Min32 = std::numeric_limits<int32_t>::min();
  struct Case {
    std::string text;
    size_t pos;
    int64_t minimum, maximum;
    bool found, saturated;
    int64_t value;
    size_t end;
  } cases[] = {
      {"42abc", 0, Min, Max, true, false, 42, 2},
      {"+007", 0, Min, Max, true, false, 7, 4},
      {"-0", 0, Min, Max, true, false, 0, 2},
      {"9223372036854775807", 0, Min, Max, true, false, Max, 19},
      {"9223372036854775808", 0, Min, Max, true, true, Max, 19},
      {"-9223372036854775808", 0, Min, Max, true, false, Min, 20},
      {"-99999999999999999999999x", 0, Min, Max, true, true, Min, 24},
      {"2147483648", 0, Min32, Max32, true, true, Max32, 10},
      {"-2147483648", 0, Min32, Max32, true, false, Min32, 11},
      {"-2147483649", 0, Min32, Max32, true, true, Min32, 11},
      {"port:-12/", 5, Min, Max, true, false, -12, 8},
      {"", 0, Min, Max, false, false, 0, 0},
      {"+", 0, Min, Max, false, false, 0, 0},
      {"-x1", 0, Min, Max, false, false, 0, 0},
      {" 5", 0, Min, Max, false, false, 0, 0},  // white space is the caller's to skip
      {"+-5", 0, Min, Max, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool wide : {false, true}) {
      const LeadingInteger read = wide ? readLeadingInteger(utf8ToWide(c.text), c.pos, c.minimum, c.maximum)
                                       : readLeadingInteger(c.text, c.pos, c.minimum, c.maximum);
      EXPECT_EQ(read.found, c.found) << c.text;
      EXPECT_EQ(read.saturated, c.saturated) << c.text;
      EXPECT_EQ(read.value, c.value) << c.text;
      EXPECT_EQ(read.end, c.found ? c.end : c.pos) << c.text;
    }
  }
  // Only the ASCII digits are digits: not a full-width one, not one of another script.
  EXPECT_FALSE(readLeadingInteger(u"\uFF11").found);
  EXPECT_EQ(readLeadingInteger(u"12\u0663").value, 12);
  EXPECT_EQ(readLeadingInteger(u"-\u0031\u0032\u0660").end, 3u);
}

TEST(TextHelpers, ContainsNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    const char* haystack;
    const char* needle;
    bool expected;
  } cases[] = {
      {"Authorization FAILED for cashbox", "authorization failed", true},
      {"", "", true},
      {"abc", "", true},
      {"expire", "expires", false},
      {"", "a", false},
      {"aaab", "AAB", true},            // match starts after a partial one
      {"\xD0\x9E", "\xD0\xBE", false},  // Cyrillic О/о are not folded
      {"[x]", "{X}", false},            // only A..Z fold, not the bytes 32 above them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsNoCase(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
  }
}

}  // namespace
}  // namespace tavenor
