#include "terminal/terminal_values.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

TEST(TerminalValuesTest, LongTextsAreCutOnACharacterBoundary) {
  EXPECT_EQ(limitText("short", 10), "short");
  EXPECT_EQ(limitText("abcdefghijk", 10), "abcdefg...");
  // Cyrillic letters are two bytes: the cut never splits one.
  EXPECT_EQ(limitText("\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5", 10), "\xD0\xB0\xD0\xB1\xD0\xB2...");
  EXPECT_EQ(limitText(std::string(100000, 'x')).size(), MaxTerminalTextBytes);
}

}  // namespace
}  // namespace tavenor
