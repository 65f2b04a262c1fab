// The setting table against the places that are not made from it: the initial values of
// DriverSettings and the README's table of settings.
#include "driver/setting_table.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace tavenor {
namespace {

TEST(SettingTableTest, EveryRowSaysWhereItsValueGoesAndNamesAreFoundOnce) {
  const DriverSettings initial;
  std::set<std::u16string> names;
  for (const Setting& setting : allSettings()) {
    const std::string name = wideToUtf8(setting.name);
    EXPECT_TRUE(names.insert(toLowerAscii(setting.name)).second) << name;
    EXPECT_EQ(findSetting(toLowerAscii(setting.name)), &setting) << name;
    const bool text = setting.kind == SettingKind::Address || setting.kind == SettingKind::CashName;
    // A flag or number lives in DriverSettings or applies to the process, never both or neither;
    // a text lives in its own field of DriverSettings.
    if (text) {
      EXPECT_TRUE(setting.processWide == nullptr && setting.field == nullptr) << name;
    } else {
      EXPECT_NE(setting.processWide == nullptr, setting.field == nullptr) << name;
    }
    if (setting.kind == SettingKind::Number) {
      EXPECT_LE(setting.minimum, setting.defaultValue) << name;
      EXPECT_LE(setting.defaultValue, setting.maximum) << name;
    }
    // A new driver starts where a text that is no number brings the setting back to.
    if (setting.field != nullptr) {
      EXPECT_EQ(initial.*setting.field, setting.defaultValue) << name;
    }
  }
  EXPECT_EQ(findSetting(u" Address"), nullptr);
}

// The README cannot be read from the Windows build's test under wine; the native suite reads it.
#ifdef TAVENOR_README
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::stringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
    out.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return out;
}

// The rows of the table under "## Settings": name (without its back-quotes), default, range.
std::vector<std::string> readmeRows() {
  std::ifstream file(TAVENOR_README);
  std::vector<std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Settings";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> row = cells(line);
    if (row.size() < 3) continue;
    rows.push_back(row[0].substr(1, row[0].size() - 2) + " | " + row[1] + " | " + row[2]);
  }
  return rows;
}

TEST(SettingTableTest, ReadmeListsEveryRowWithItsDefaultAndRange) {
  std::vector<std::string> expected;
  for (const Setting& setting : allSettings()) {
    std::string defaultValue = wideToUtf8(defaultText(setting));
    if (defaultValue.empty()) defaultValue = "empty";
    std::string range;
    if (setting.kind == SettingKind::Number)
      range = std::to_string(setting.minimum) + "-" + std::to_string(setting.maximum);
    expected.push_back(wideToUtf8(setting.name) + " | " + defaultValue + " | " + range);
  }
  EXPECT_EQ(readmeRows(), expected);
}
#endif

}  // namespace
}  // namespace tavenor
