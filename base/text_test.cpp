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
      {"\xC3\x28", u"\uFFFD("},                    // lead byte without its continuation
      {"\xC3", u"\uFFFD"},                         // truncated at the end
      {"\xE2\x82", u"\uFFFD"},                     // truncated three-byte form: one U+FFFD
      {"\x80\xBF", u"\uFFFD\uFFFD"},               // stray continuation bytes
      {"\xC0\xAF", u"\uFFFD\uFFFD"},               // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},     // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},     // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFE\xFFx", u"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToWide(c.bytes), c.wide) << testing::PrintToString(c.bytes);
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
  EXPECT_EQ(percentEncode("\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0 1"),
            "%D0%9A%D0%B0%D1%81%D1%81%D0%B0%201");
  EXPECT_EQ(percentEncode(std::string("\0\xFF", 2)), "%00%FF");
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
      {"aaab", "AAB", true},                      // match starts after a partial one
      {"\xD0\x9E", "\xD0\xBE", false},            // Cyrillic О/о are not folded
      {"[x]", "{X}", false},                      // only A..Z fold, not the bytes 32 above them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsNoCase(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
  }
}

}  // namespace
}  // namespace tavenor
