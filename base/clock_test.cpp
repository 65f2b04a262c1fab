#include "base/clock.h"

#include <cstdint>
#include <ctime>

#include <gtest/gtest.h>

#include "base/env.h"

namespace tavenor {
namespace {

// The local calendar fields of 64-bit seconds (the 32-bit Windows runtime's localtime stops in 2038).
std::tm localOf(int64_t seconds) {
#ifdef _WIN32
  const __time64_t time = seconds;
  return *_localtime64(&time);
#else
  const std::time_t time = std::time_t(seconds);
  std::tm local = {};
  localtime_r(&time, &local);
  return local;
#endif
}

TEST(ParseDateTime, ReadsLocalTimeAndCarriesFields) {
  const int64_t march1 = parseDateTime(Env::Default(), "2025-03-01 14:05:00");
  ASSERT_NE(march1, 0);
  const std::tm local = localOf(march1);
  EXPECT_EQ(local.tm_year, 125);
  EXPECT_EQ(local.tm_mon, 2);
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 0);

  struct Case {
    const char* text;
    const char* same;
  } cases[] = {
      {"2025-3-1 4:5:0", "2025-03-01 04:05:00"},
      {"2025-03-01 14:05:00.123", "2025-03-01 14:05:00"},
      {"2025-03-01     14:05:00 trailing", "2025-03-01 14:05:00"},
      {"2025-03-01\n\t14:05:00", "2025-03-01 14:05:00"},  // the blank matches any white space
      {" 2025-03-01 14: 5:+0", "2025-03-01 14:05:00"},    // %d skips blanks and takes a sign
      {"2025-02-30 00:00:00", "2025-03-02 00:00:00"},
      {"2024-02-30 00:00:00", "2024-03-01 00:00:00"},
      {"2025-03-01 14:04:60", "2025-03-01 14:05:00"},
      {"2025-13-01 00:00:00", "2026-01-01 00:00:00"},
      {"2025-03-01 -1:00:00", "2025-02-28 23:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseDateTime(Env::Default(), c.text), parseDateTime(Env::Default(), c.same)) << c.text;

  const char* unusable[] = {
      "", "2025-03-01T14:05:00", "2025-03-01 14:05", "2025 -03-01 14:05:00", "2025/03/01 14:05:00", "garbage"};
  for (const char* text : unusable) EXPECT_EQ(parseDateTime(Env::Default(), text), 0) << text;
}

TEST(ParseDateTime, ReachesPast2038) {
  // A session expiry the terminal gives, and the first second that 32-bit time cannot hold.
  const int64_t farExpiry = parseDateTime(Env::Default(), "2099-12-31 23:59:59");
  ASSERT_GT(farExpiry, int64_t(INT32_MAX));
  EXPECT_EQ(farExpiry - parseDateTime(Env::Default(), "2099-12-31 00:00:00"), 86399);
  const std::tm local = localOf(farExpiry);
  EXPECT_EQ(local.tm_year, 199);
  EXPECT_EQ(local.tm_yday, 364);
  EXPECT_EQ(local.tm_hour, 23);
  EXPECT_GT(parseDateTime(Env::Default(), "2038-01-20 00:00:00"), int64_t(INT32_MAX));
}

TEST(Clocks, AgreeWithEachOther) {
  Env& env = Env::Default();
  // The tick counter only grows and follows a sleep.
  const uint64_t before = env.tickMs();
  env.sleepMs(30);
  const uint64_t after = env.tickMs();
  EXPECT_GE(after, before + 10);

  // One local reading matches the wall clock's seconds when no second boundary fell between.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int64_t first = env.nowSeconds();
    const LocalTime now = env.localTimeNow();
    if (env.nowSeconds() != first) continue;
    const std::tm local = localOf(first);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    return;
  }
  ADD_FAILURE() << "the clock never held still for a second";
}

}  // namespace
}  // namespace tavenor
