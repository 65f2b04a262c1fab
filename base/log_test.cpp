#include "base/log.h"

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/data_layout.h"
#include "base/env.h"
#include "base/testing/test_env.h"

namespace tavenor {
namespace {

namespace fs = std::filesystem;

class DriverLogTest : public ::testing::Test {
 protected:
  void TearDown() override { setLogSwitch(false); }
  std::u16string logs() { return DataLayout(env_).logFolder(); }
  std::string fileOf(const char16_t* name) {
    std::string bytes;
    EXPECT_TRUE(env_.readWholeFile(logs() + PathSeparator + name, bytes)) << "missing log file";
    return bytes;
  }
  testing_support::TestEnv env_;
};

TEST_F(DriverLogTest, SwitchedOffWritesNothing) {
  env_.log(u"before any driver object");
  setLogSwitch(true);
  setLogSwitch(false);
  env_.log(u"after the setting turned it off");
  EXPECT_FALSE(fs::exists(fs::path(logs())));
}

TEST_F(DriverLogTest, WritesStampedUtf8LinesIntoTheFileOfTheirDay) {
  setLogSwitch(true);
  env_.fakeClock = true;
  env_.local = {2025, 3, 1, 9, 5, 3, 42};
  env_.log(u"Ошибка");
  env_.log(u"");
  env_.local = {2025, 3, 1, 23, 59, 59, 999};
  // A terminal's text cannot forge a line of its own: control characters are escaped.
  env_.log(u"two\nlines \xD800\r\n09:00:00.000 forged\x7F\t");
  const std::string firstDay =
      "09:05:03.042 \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\r\n"
      "09:05:03.042\r\n"
      "23:59:59.999 two\\x0Alines \xEF\xBF\xBD\\x0D\\x0A09:00:00.000 forged\\x7F\r\n";
  EXPECT_EQ(fileOf(u"tavenor-20250301.log"), firstDay);

  // The first line after midnight starts a new file; the old one stays as it was.
  env_.local = {2025, 3, 2, 0, 0, 0, 0};
  env_.log(u"next day");
  EXPECT_EQ(fileOf(u"tavenor-20250302.log"), "00:00:00.000 next day\r\n");
  EXPECT_EQ(fileOf(u"tavenor-20250301.log"), firstDay);
}

TEST_F(DriverLogTest, LinesEndWithoutBlanksAndNeverShowAFullCardNumber) {
  setLogSwitch(true);
  env_.fakeClock = true;
  env_.local = {2025, 3, 1, 9, 0, 0, 0};
  env_.log(u"<- /v2/status 200 statusCode=0 \t ");
  env_.log(u"card 4400430212345678 rrn 123456789012 pan 4400-4302 long 12345678901234567890");
  EXPECT_EQ(fileOf(u"tavenor-20250301.log"),
            "09:00:00.000 <- /v2/status 200 statusCode=0\r\n"
            "09:00:00.000 card 440043******5678 rrn 123456789012 pan 4400-4302 long 12345678901234567890\r\n");
}

// Old daily files go with the first line of a day; a changed period applies at the next line.
TEST_F(DriverLogTest, RemovesDailyFilesOlderThanTheRetentionPeriodOnceADay) {
  setLogSwitch(true);
  env_.fakeClock = true;
  setLogRetentionDays(DefaultLogRetentionDays);
  ASSERT_TRUE(env_.createFolder(logs()));
  const std::vector<std::u16string> names = {
      u"tavenor-20250129.log", u"tavenor-20250130.log", u"tavenor-20250228.log", u"tavenor-2025.log", u"notes.txt",
      u"tavenor-20251301.log"};
  for (const auto& name : names) ASSERT_TRUE(env_.writeFile(logs() + PathSeparator + name, "x"));
  auto present = [&](const char16_t* name) { return fs::exists(fs::path(logs() + PathSeparator + name)); };

  env_.local = {2025, 3, 1, 8, 0, 0, 0};  // 31 days after 29 January, 30 after the 30th
  env_.log(u"first line of the day");
  EXPECT_FALSE(present(u"tavenor-20250129.log"));
  EXPECT_TRUE(present(u"tavenor-20250130.log"));
  EXPECT_TRUE(present(u"tavenor-20250228.log"));
  for (const char16_t* other : {u"tavenor-2025.log", u"notes.txt", u"tavenor-20251301.log"})
    EXPECT_TRUE(present(other));

  // Swept once a day: a file that turns up later that day stays until tomorrow's first line.
  ASSERT_TRUE(env_.writeFile(logs() + PathSeparator + u"tavenor-20250101.log", "x"));
  env_.log(u"later that day");
  EXPECT_TRUE(present(u"tavenor-20250101.log"));
  env_.local = {2025, 3, 2, 0, 0, 1, 0};
  env_.log(u"next day");
  EXPECT_FALSE(present(u"tavenor-20250101.log"));
  EXPECT_FALSE(present(u"tavenor-20250130.log"));

  setLogRetentionDays(1);
  env_.log(u"shorter period");
  EXPECT_FALSE(present(u"tavenor-20250228.log"));
  EXPECT_TRUE(present(u"tavenor-20250301.log"));
  EXPECT_TRUE(present(u"tavenor-20250302.log"));
  setLogRetentionDays(0);
  EXPECT_EQ(logRetentionDays(), MinLogRetentionDays);
  setLogRetentionDays(99999);
  EXPECT_EQ(logRetentionDays(), MaxLogRetentionDays);
  setLogRetentionDays(DefaultLogRetentionDays);
}

// The platform makes a driver object and then sends its page's values one by one, the log setting
// last: until the first method that acts, lines wait in memory with their own times, and a log
// switched off by then leaves no folder and no file.
TEST_F(DriverLogTest, ANewDriverObjectsLinesWaitForTheFirstMethodThatActs) {
  LogControl& control = LogControl::process();
  env_.fakeClock = true;
  const struct {
    bool on;
    std::string file;
  } cases[] = {
      {false, ""},
      {true,
       "09:00:00.000 Метод SetParameter(«Address», «127.0.0.1»): true\r\n09:00:01.000 second\r\n"
       "09:00:02.000 after the first method that acts\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on);
    setLogSwitch(false);
    control.driverMade();
    env_.local = {2025, 3, 1, 9, 0, 0, 0};
    env_.log(u"Метод SetParameter(«Address», «127.0.0.1»): true");
    env_.local = {2025, 3, 1, 9, 0, 1, 0};
    env_.log(u"second");
    control.setSwitch(c.on);
    EXPECT_FALSE(fs::exists(fs::path(logs())));
    env_.local = {2025, 3, 1, 9, 0, 2, 0};
    control.settle(env_);
    env_.log(u"after the first method that acts");
    control.settle(env_);  // a later method changes nothing
    if (c.file.empty()) {
      EXPECT_FALSE(fs::exists(fs::path(logs())));
    } else {
      EXPECT_EQ(fileOf(u"tavenor-20250301.log"), c.file);
      // Lines are being written: another driver object's lines go out at once.
      control.driverMade();
      env_.log(u"second object");
      EXPECT_NE(fileOf(u"tavenor-20250301.log").find("second object"), std::string::npos);
    }
  }
}

// A platform that calls far more than the page's values before acting cannot grow the memory:
// what does not fit is counted.
TEST_F(DriverLogTest, HeldLinesAreBoundedAndTheRestCounted) {
  LogControl& control = LogControl::process();
  env_.fakeClock = true;
  env_.local = {2025, 3, 1, 9, 0, 0, 0};
  setLogSwitch(false);
  control.driverMade();
  env_.log(std::u16string(LogControl::MaxHeldUnits + 1, u'x'));  // too long alone
  for (size_t i = 0; i < LogControl::MaxHeldLines + 2; ++i) env_.log(u"line");
  control.settle(env_);
  const std::string file = fileOf(u"tavenor-20250301.log");
  size_t lines = 0;
  for (size_t at = file.find(" line\r\n"); at != std::string::npos; at = file.find(" line\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, LogControl::MaxHeldLines);
  EXPECT_NE(file.find("\r\n09:00:00.000 Журнал: до первого действия драйвера строк было слишком много; не сохранено: "
                      "3\r\n"),
            std::string::npos);
  EXPECT_EQ(file.find("xxx"), std::string::npos);
}

TEST_F(DriverLogTest, LinesOfConcurrentThreadsNeverMix) {
  setLogSwitch(true);
  constexpr int Threads = 4, Lines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t) {
    writers.emplace_back([this, t] {
      for (int k = 0; k < Lines; ++k) {
        env_.log(u"thread " + std::u16string(1, char16_t(u'0' + t)) + u" line " + std::u16string(size_t(k % 50), u'ж') +
                 u"|");
      }
    });
  }
  for (auto& writer : writers) writer.join();

  // Real clock: the lines may straddle midnight, so every file of the folder is read.
  std::string all;
  for (const auto& entry : fs::directory_iterator(fs::path(logs()))) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(tavenor-20\d{6}\.log)"))) << name;
    std::string bytes;
    EXPECT_TRUE(env_.readWholeFile(entry.path().u16string(), bytes));
    all += bytes;
  }
  ASSERT_EQ(all.compare(0, 3, "\xEF\xBB\xBF") == 0, false);
  const std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d thread (\d) line (?:\xD0\xB6)*\|)");
  std::map<int, int> counts;
  size_t start = 0;
  for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::smatch match;
    const std::string text = all.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    ++counts[std::stoi(match[1])];
  }
  EXPECT_EQ(start, all.size());
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(counts[t], Lines);
}

}  // namespace
}  // namespace tavenor
