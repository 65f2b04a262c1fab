/*
 * Checks how setting texts become values and how the driver object stores them, without a
 * terminal. The first tests call the parsing helpers directly; the later ones go through
 * setParameter and read settings() back, or call connect and look at the identifier and last
 * error.
 */
#include "driver/pos_driver.h"

#include <gtest/gtest.h>

namespace tavenor {
namespace {

struct BoundedCase {
  std::u16string text;
  int32_t expected;
};

TEST(SettingValuesTest, BoundedIntegersClampAndNonNumbersFallBackToTheDefault) {
  // With range 1 to 10000 and fallback 1000, "0" is a real zero and clamps to 1, while "00" and
  // "-0" also read as zero but are not exactly "0", so they give 1000. "99999999999" saturates to
  // 32 bits first, then clamps to 10000.
  const BoundedCase cases[] = {
      {u"0", 1},       {u"abc", 1000}, {u"20000", 10000}, {u"-5", 1},    {u"250 ms", 250},        {u"00", 1000},
      {u"  42\t", 42}, {u"+7", 7},     {u"", 1000},       {u"-0", 1000}, {u"99999999999", 10000}, {u"12abc", 12},
      {u"1.9", 1},
  };
  for (const BoundedCase& c : cases) {
    EXPECT_EQ(parseBoundedInt(c.text, 1000, 1, 10000), c.expected) << c.expected;
  }
  // The minimum equals the lowest 32-bit value, so this shows saturation alone, with no clamping
  // after it.
  EXPECT_EQ(parseBoundedInt(u"-99999999999", 5, -2147483647 - 1, 10), -2147483647 - 1);
}

TEST(SettingValuesTest, FlagsAcceptFiveLowerCaseFormsAfterTrimming) {
  for (const char16_t* on : {u"true", u"TRUE", u" 1 ", u"истина", u"да", u"Yes"}) {
    EXPECT_TRUE(parseFlag(on));
  }
  // Cyrillic capitals stay off because only A-Z is folded.
  for (const char16_t* off : {u"", u"Да", u"ИСТИНА", u"0", u"false", u"on", u"yes!"}) {
    EXPECT_FALSE(parseFlag(off));
  }
}

TEST(PosDriverTest, SettingNamesFoldOnlyAsciiCaseAndAreNotTrimmed) {
  PosDriver driver;
  EXPECT_TRUE(driver.setParameter(u"ADDRESS", u"  192.168.1.66 "));
  EXPECT_EQ(driver.settings().address, u"192.168.1.66");
  // The leading space makes this name unknown: the call still returns true, and the address set
  // above must remain.
  EXPECT_TRUE(driver.setParameter(u" address", u"10.0.0.1"));
  EXPECT_TRUE(driver.setParameter(u"unknown", u"10.0.0.1"));
  EXPECT_EQ(driver.settings().address, u"192.168.1.66");
  driver.setParameter(u"CashName", u"\tКасса 1 ");
  EXPECT_EQ(driver.settings().cashName, u"Касса 1");

  driver.setParameter(u"PollIntervalMs", u"500");
  EXPECT_EQ(driver.settings().pollIntervalMs, 500);
  // The fallback is the table's default of 1000, not the 500 in force before the call.
  driver.setParameter(u"pollintervalms", u"abc");
  EXPECT_EQ(driver.settings().pollIntervalMs, 1000);

  // A text that is not a number brings each setting back to its documented default, which is
  // also the value a new driver starts with.
  const DriverSettings defaults;
  struct {
    const char16_t* name;
    int32_t DriverSettings::*field;
    int32_t low, high, fallback;
  } numeric[] = {
      {u"PollIntervalMs", &DriverSettings::pollIntervalMs, 1, 10000, 1000},
      {u"RegisterTimeoutSec", &DriverSettings::registerTimeoutSec, 1, 600, 180},
      {u"OperationTimeoutSec", &DriverSettings::operationTimeoutSec, 1, 900, 300},
      {u"ConnectTimeoutSec", &DriverSettings::connectTimeoutSec, 1, 60, 5},
      {u"RequestTimeoutSec", &DriverSettings::requestTimeoutSec, 1, 120, 15},
      {u"LostLinkLimit", &DriverSettings::lostLinkLimit, 1, 1000, 20},
  };
  // -1 lies below every low bound and 100000 above every high one, so each row meets both clamps
  // and then the fallback.
  for (const auto& setting : numeric) {
    EXPECT_EQ(defaults.*setting.field, setting.fallback);
    driver.setParameter(setting.name, u"-1");
    EXPECT_EQ(driver.settings().*setting.field, setting.low);
    driver.setParameter(setting.name, u"100000");
    EXPECT_EQ(driver.settings().*setting.field, setting.high);
    driver.setParameter(setting.name, u"x");
    EXPECT_EQ(driver.settings().*setting.field, setting.fallback);
  }
}

TEST(PosDriverTest, ConnectNeedsAnAddressAndHandsOutTheDeviceId) {
  PosDriver driver;
  // Starts non-empty to prove that a failed connect clears it.
  std::u16string id = u"stale";
  driver.setParameter(u"Address", u"   ");
  EXPECT_FALSE(driver.connect(id));
  EXPECT_EQ(id, u"");
  EXPECT_EQ(driver.lastError(), u"Не указан адрес терминала в настройках драйвера.");

  driver.setParameter(u"Address", u"10.0.0.5");
  EXPECT_TRUE(driver.connect(id));
  EXPECT_EQ(id, u"Tavenor");
  EXPECT_EQ(driver.lastError(), u"");
}

}  // namespace
}  // namespace tavenor
