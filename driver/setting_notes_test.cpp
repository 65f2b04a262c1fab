// What SetParameter and the start line tell the log, read back from the day's file.
#include "driver/setting_notes.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/log.h"
#include "base/testing/test_env.h"
#include "driver/pos_driver.h"

namespace tavenor {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// Gives each test its own data folder and reads the log back from there. data_ is declared before
// env_, so the folder outlives the environment that points to it.
class SettingNotesTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.variables[u"TAVENOR_DATA"] = data_.path(); }
  // The log's switch and retention belong to the process, not to a driver, so a value set by one
  // test would carry over to the next; the start line test counts on finding the default of 30
  // days.
  void TearDown() override {
    setLogSwitch(false);
    setLogRetentionDays(DefaultLogRetentionDays);
  }
  std::string logged() { return testing_support::logText(env_); }
  TempFolder data_;
  testing_support::ResolvingEnv env_;
};

// One SetParameter call and a piece of the log line expected from it.
struct NoteCase {
  const char16_t* name;
  const char16_t* value;
  const char* line;  // empty: the value is taken as given and nothing is logged
};

TEST_F(SettingNotesTest, ValuesNotTakenAsGivenAreLoggedWithWhatIsUsedInstead) {
  // The rows cover each note function and both of its outcomes where it has two: a name near a
  // known one, ports that are too large, not digits or zero, a cash name cut down or left empty,
  // and numbers replaced by the default or clamped.
  const NoteCase cases[] = {
      {u"Adress", u"127.0.0.1",
       "параметр «Adress» драйверу неизвестен и не изменён; возможно, имелся в виду «Address»"},
      {u"pollinterval", u"5",
       "параметр «pollinterval» драйверу неизвестен и не изменён; возможно, имелся в виду «PollIntervalMs»"},
      {u"Address", u"127.0.0.1:80800",
       "в адресе «127.0.0.1:80800» порт «80800» не число от 1 до 65535; используется порт 8080"},
      {u"Address", u"https://127.0.0.1:abc/", "порт «abc» не число от 1 до 65535; используется порт 8080"},
      {u"Address", u"127.0.0.1:0", "порт «0» не число от 1 до 65535; используется порт 8080"},
      {u"CashName", u"Касса№1", "касса «Касса№1» регистрируется как «1»"},
      {u"CashName", u"Касса",
       "в имени кассы «Касса» нет латинских букв, цифр, «-» и «_»; касса регистрируется по имени компьютера"},
      {u"PollIntervalMs", u"abc", "значение «abc» параметра PollIntervalMs не число; используется 1000 (по умолчанию)"},
      {u"LostLinkLimit", u"5000", "значение «5000» параметра LostLinkLimit понято как 1000 (допустимо от 1 до 1000)"},
      {u"LogRetentionDays", u"0", "значение «0» параметра LogRetentionDays понято как 1 (допустимо от 1 до 3650)"},
  };
  // These differ from the stored value in form at most: a fraction of zeros, outer spaces, a
  // Russian word for true. None may add to the log.
  const NoteCase quiet[] = {
      {u"Address", u"127.0.0.1:8081", ""}, {u"CashName", u"KASSA_1-a", ""}, {u"PollIntervalMs", u"5.000000", ""},
      {u"LogRetentionDays", u" 90 ", ""},  {u"LogEnabled", u"да", ""},
  };
  PosDriver driver(env_);
  driver.settleLog();  // as a method that acts would: the notes below go to the file at once
  for (const NoteCase& c : cases) {
    const std::string before = logged();
    // The call succeeds even when the value is refused; the log alone tells the difference.
    EXPECT_TRUE(driver.setParameter(c.name, c.value));
    // One driver and one log serve all the rows, so only the text added by this call is searched.
    // Otherwise a line from an earlier row could satisfy a later one.
    const std::string added = logged().substr(before.size());
    EXPECT_NE(added.find(c.line), std::string::npos) << c.line << "\nlogged: " << added;
    // No logged line may end in a space before its line break.
    EXPECT_EQ(added.find(" \r\n"), std::string::npos) << added;
  }
  for (const NoteCase& c : quiet) {
    const std::string before = logged();
    driver.setParameter(c.name, c.value);
    // The whole log is compared, so any added line fails the row, whatever it says.
    EXPECT_EQ(logged(), before) << wideToUtf8(c.name) << "=" << wideToUtf8(c.value);
  }
  // 90 comes from the quiet row with spaces around it, read from the process rather than the
  // driver.
  EXPECT_EQ(logRetentionDays(), 90);
  // The unknown name changed nothing; the refused port kept the address as entered.
  EXPECT_EQ(driver.settings().address, u"127.0.0.1:8081");
  // Even the longest name, OperationTimeoutSec with 19 letters, allows only 19 / 3 = 6 changes,
  // and this text is further than that from every row.
  EXPECT_EQ(nearestSettingName(u"completely-different"), u"");
}

TEST_F(SettingNotesTest, StartLineOncePerDriverNamesVersionFoldersAndEffectiveSettings) {
  PosDriver driver(env_);
  driver.setParameter(u"Address", u"http://127.0.0.1:8099");
  driver.setParameter(u"CashName", u"Касса№1");
  driver.setParameter(u"ConnectTimeoutSec", u"7");
  driver.writeStartLine();
  // The second call must add nothing; the count at the end checks it.
  driver.writeStartLine();
  const std::string log = logged();
  const std::string folder = wideToUtf8(data_.path());
  // ConnectTimeoutSec shows the value set above and RequestTimeoutSec its default, so the line has
  // to list settings nobody touched too.
  for (const std::string& part :
       {std::string("Tavenor 1.1.0.1, "), ": папка данных " + folder + " (задана TAVENOR_DATA), журнал " + folder,
        std::string(
            " хранится 30 дн.; настройки: Address=«http://127.0.0.1:8099» (узел 127.0.0.1, порт 8099, протокол HTTP)"),
        std::string("CashName=«Касса№1» (на терминале «1»)"),
        std::string("ConnectTimeoutSec=7, RequestTimeoutSec=15")}) {
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  }
  size_t count = 0;
  // The search resumes one character past each match, so every occurrence is counted.
  for (size_t at = log.find("Tavenor 1.1.0.1"); at != std::string::npos; at = log.find("Tavenor 1.1.0.1", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

// An unusable TAVENOR_DATA no longer disappears silently: the start line says which folder is used
// instead and why.
TEST_F(SettingNotesTest, StartLineTellsWhyTavenorDataWasNotUsed) {
  TempFolder machine;
  // The parent folder is never made, so the data folder inside it cannot be created.
  const std::u16string wanted = data_.join(u"missing-parent") + PathSeparator + u"data";
  env_.variables[u"TAVENOR_DATA"] = wanted;
  // The folder the driver is expected to fall back to, kept inside a temporary one.
  env_.machine = machine.join(u"Tavenor");
  PosDriver driver(env_);
  driver.writeStartLine();
  const std::string log = logged();
  EXPECT_NE(log.find("папка данных " + wideToUtf8(machine.join(u"Tavenor")) +
                     " (TAVENOR_DATA не используется: папку «" + wideToUtf8(wanted) + "» не удалось создать"),
            std::string::npos)
      << log;
  // The reason for the failure stands between the two checked pieces and is not compared.
  EXPECT_NE(log.find("; общая папка компьютера)"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavenor
