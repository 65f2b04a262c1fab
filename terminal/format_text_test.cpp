/*
 * Pins down formatText through its public template: ordinary rendering, mismatched or missing
 * arguments, and the length limit. Expected strings are written out in full, so a change in
 * padding, sign or decoding shows up directly.
 */
#include "terminal/format_text.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

TEST(FormatText, PlaceholdersRenderLikePrintfWithWideConventions) {
  EXPECT_EQ(formatText(u"<- %S %u statusCode=%d %S", std::string("/v2/status"), 200u, -1, "ок"),
            u"<- /v2/status 200 statusCode=-1 ок");
  EXPECT_EQ(formatText(u"HTTP%s %S: %s", u"S", "/v2/x", std::u16string(u"таймаут ответа")),
            u"HTTPS /v2/x: таймаут ответа");
  // Extreme values of each width. The second one is -(2^53 + 1), which a double cannot hold, so a
  // detour through floating point would show.
  EXPECT_EQ(formatText(u"%llu|%lld|%d|%u", uint64_t{18446744073709551615u}, int64_t{-9007199254740993},
                       int32_t{-2147483647 - 1}, uint32_t{4294967295u}),
            u"18446744073709551615|-9007199254740993|-2147483648|4294967295");
  EXPECT_EQ(formatText(u"session-%08x.json", 0x260d2c33u), u"session-260d2c33.json");
  EXPECT_EQ(formatText(u"%08x|%X|%5d|%-5d|%05d|%+d|%.3s|%%|%c", 0x2fu, 255u, 42, 42, -42, 7, u"абвгд", 65),
            u"0000002f|FF|   42|42   |-0042|+7|абв|%|A");
  // %d of a 64-bit value takes its low 32 bits, as printf reads an int.
  EXPECT_EQ(formatText(u"%d", int64_t{4294967297}), u"1");
}

TEST(FormatText, OddInputNeverReadsPastItsArguments) {
  EXPECT_EQ(formatText(u"a %d b %S c"), u"a  b  c");
  EXPECT_EQ(formatText(u"%q %", 1), u"%q %");
  // Kinds are swapped on purpose: the number under %S prints as digits and the text under %d
  // prints as text.
  EXPECT_EQ(formatText(u"%S %d", 5, "x"), u"5 x");
  // Malformed UTF-8 in a %S argument becomes the replacement character.
  EXPECT_EQ(formatText(u"%S", std::string("a\xff"
                                          "b")),
            u"a\uFFFDb");
}

TEST(FormatText, CutsAt1023CharactersWithoutSplittingAPair) {
  std::u16string longText(2000, u'ж');
  EXPECT_EQ(formatText(u"%s", longText), std::u16string(1023, u'ж'));
  EXPECT_EQ(formatText(u"x%s", longText).size(), 1023u);
  std::u16string pairs;
  // Each character takes two units, 1200 in all, so unit 1023 is the first half of a pair. It has
  // to go as well, which leaves 1022.
  for (int i = 0; i < 600; ++i) pairs += u"\U0001F600";
  std::u16string cut = formatText(u"%s", pairs);
  ASSERT_EQ(cut.size(), 1022u);
  // The last unit must be a low surrogate, the second half of a complete pair.
  EXPECT_TRUE(cut.back() >= 0xDC00 && cut.back() <= 0xDFFF);
}

}  // namespace
}  // namespace tavenor
