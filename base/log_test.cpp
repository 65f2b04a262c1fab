#include "base/log.h"

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/seams.h"
#include "base/test_support.h"

namespace tavenor {
namespace {

namespace fs = std::filesystem;

LocalTime fixedNow;
LocalTime fixedClock() { return fixedNow; }

class DriverLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::setEnvironment("TAVENOR_DATA", temp_.path());
    DataDirectory::resetForTest();
  }
  void TearDown() override {
    setLogSwitch(false);
    setLogClockForTest(nullptr);
    testing_support::unsetEnvironment("TAVENOR_DATA");
    DataDirectory::resetForTest();
  }
  std::u16string logs() const { return temp_.join(u"logs"); }
  std::string fileOf(const char16_t* name) const {
    std::string bytes;
    EXPECT_TRUE(readWholeFile(logs() + PathSeparator + name, bytes)) << "missing log file";
    return bytes;
  }
  testing_support::TempFolder temp_;
};

TEST_F(DriverLogTest, SwitchedOffWritesNothing) {
  DriverLog::write(u"before any driver object");
  setLogSwitch(true);
  setLogSwitch(false);
  DriverLog::write(u"after the setting turned it off");
  EXPECT_FALSE(fs::exists(fs::path(logs())));
}

TEST_F(DriverLogTest, WritesStampedUtf8LinesIntoTheFileOfTheirDay) {
  setLogSwitch(true);
  setLogClockForTest(fixedClock);
  fixedNow = {2025, 3, 1, 9, 5, 3, 42};
  DriverLog::write(u"Ошибка");
  DriverLog::write(u"");
  fixedNow = {2025, 3, 1, 23, 59, 59, 999};
  // A terminal's text cannot forge a line of its own: control characters are escaped.
  DriverLog::write(u"two\nlines \xD800\r\n09:00:00.000 forged\x7F\t");
  const std::string firstDay =
      "09:05:03.042 \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\r\n"
      "09:05:03.042 \r\n"
      "23:59:59.999 two\\x0Alines \xEF\xBF\xBD\\x0D\\x0A09:00:00.000 forged\\x7F\\x09\r\n";
  EXPECT_EQ(fileOf(u"tavenor-20250301.log"), firstDay);

  // The first line after midnight starts a new file; the old one stays as it was.
  fixedNow = {2025, 3, 2, 0, 0, 0, 0};
  DriverLog::write(u"next day");
  EXPECT_EQ(fileOf(u"tavenor-20250302.log"), "00:00:00.000 next day\r\n");
  EXPECT_EQ(fileOf(u"tavenor-20250301.log"), firstDay);
}

TEST_F(DriverLogTest, LinesOfConcurrentThreadsNeverMix) {
  setLogSwitch(true);
  constexpr int Threads = 4, Lines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t) {
    writers.emplace_back([t] {
      for (int k = 0; k < Lines; ++k) {
        DriverLog::write(u"thread " + std::u16string(1, char16_t(u'0' + t)) + u" line " +
                         std::u16string(size_t(k % 50), u'ж') + u"|");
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
    EXPECT_TRUE(readWholeFile(entry.path().u16string(), bytes));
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
