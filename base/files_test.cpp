/*
 * Exercises the choice of data directory and the file storage functions on real files, with a
 * TempFolder for each test. The directory tests redirect the candidate folders through the
 * environment and the machine-folder override, drop the cached result, then see which folder
 * path() picks. The storage tests write, read back and look for the ".tmp" file, forcing a rename
 * failure through a flag where needed. Environment, cache, override and flag belong to the whole
 * process, so the fixtures reset them after each test.
 */
#include "base/files.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/seams.h"
#include "base/test_support.h"

namespace tavenor {
namespace {

using testing_support::TempFolder;

namespace fs = std::filesystem;

bool exists(const std::u16string& path) { return fs::exists(fs::path(path)); }

// A file that cannot be opened is recorded as a failure and yields empty text; the calling test
// goes on.
std::string contentsOf(const std::u16string& path) {
  std::string bytes;
  EXPECT_TRUE(readWholeFile(path, bytes));
  return bytes;
}

// Each test resolves the data directory afresh inside its own folder: the machine-wide
// candidate and the per-user fallback both point into it.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // createFolder makes one level only, so the base must exist before the fallback can add its
    // own folder.
    fs::create_directories(fs::path(userBase()));
    testing_support::unsetEnvironment("TAVENOR_DATA");
#ifdef _WIN32
    testing_support::setEnvironment("TMP", userBase() + u"\\");
#else
    testing_support::setEnvironment("XDG_DATA_HOME", userBase());
#endif
    setMachineFolderForTest(machine());
    // Without this, path() would return the folder cached by an earlier test and look at none of
    // the settings above.
    DataDirectory::resetForTest();
  }
  void TearDown() override {
    testing_support::unsetEnvironment("TAVENOR_DATA");
#ifdef _WIN32
    testing_support::setEnvironment("TMP", savedTmp_);
#else
    testing_support::unsetEnvironment("XDG_DATA_HOME");
#endif
    setMachineFolderForTest(u"");
    DataDirectory::resetForTest();
  }

  std::u16string machine() const { return temp_.join(u"Tavenor"); }
  std::u16string userBase() const { return temp_.join(u"user"); }
  std::u16string userFolder() const {
#ifdef _WIN32
    return userBase() + u"\\Tavenor";
#else
    return userBase() + u"/tavenor";
#endif
  }

  TempFolder temp_;
#ifdef _WIN32
  // Read while the fixture is constructed, before SetUp redirects TMP, so TearDown can restore the
  // earlier folder.
  std::u16string savedTmp_ = fs::temp_directory_path().u16string();
#endif
};

TEST_F(DataDirectoryTest, EnvironmentOverrideIsUsedAsGiven) {
  const std::u16string folder = temp_.join(u"данные");
  testing_support::setEnvironment("TAVENOR_DATA", folder);
  EXPECT_EQ(DataDirectory::path(), folder);
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_FALSE(exists(machine()));
}

TEST_F(DataDirectoryTest, UnusableOverrideFallsToTheMachineFolder) {
  // A 260-character value counts as unset even where the folder could be created.
  const std::u16string longParent = temp_.join(std::u16string(150, u'x'));
  fs::create_directories(fs::path(longParent));
  // Parent, separator and filler add up to 260: a parent of 200 characters gets 59 of filler. A
  // parent over 259 would wrap the subtraction.
  const std::u16string tooLong = longParent + PathSeparator + std::u16string(259 - longParent.size(), u'y');
  ASSERT_EQ(tooLong.size(), 260u);
  const std::u16string overrides[] = {
      u"",
      temp_.join(u"missing") + PathSeparator + u"child",  // only the last component is created
      tooLong,
  };
  for (const auto& value : overrides) {
    testing_support::setEnvironment("TAVENOR_DATA", value);
    // Each value needs its own resolution; otherwise the later rounds would only read back the
    // first answer.
    DataDirectory::resetForTest();
    EXPECT_EQ(DataDirectory::path(), machine());
  }
  // The probe file lasts only for the test itself.
  EXPECT_FALSE(exists(machine() + PathSeparator + u".w"));
}

TEST_F(DataDirectoryTest, UnwritableMachineFolderFallsToTheUserFolder) {
  // A folder named like the probe file makes the probe fail even for an administrator.
  fs::create_directories(fs::path(machine() + PathSeparator + u".w"));
  EXPECT_EQ(DataDirectory::path(), userFolder());
  EXPECT_TRUE(fs::is_directory(fs::path(userFolder())));

  // Here the parent is missing, so createFolder already fails and the probe is never reached.
  setMachineFolderForTest(temp_.join(u"no-parent") + PathSeparator + u"Tavenor");
  DataDirectory::resetForTest();
  EXPECT_EQ(DataDirectory::path(), userFolder());
}

TEST_F(DataDirectoryTest, ResolvesOncePerProcess) {
  const std::u16string first = DataDirectory::path();
  EXPECT_EQ(first, machine());
  testing_support::setEnvironment("TAVENOR_DATA", temp_.path());
  EXPECT_EQ(DataDirectory::path(), first);
  DataDirectory::resetForTest();
  EXPECT_EQ(DataDirectory::path(), temp_.path());
}

class FileStorageTest : public ::testing::Test {
 protected:
  // Done here because a failed ASSERT leaves the test early, and the flag would then fail renames
  // in later tests.
  void TearDown() override { setRenameFailureForTest(false); }
  TempFolder temp_;
  // Members are initialised in declaration order: temp_ must precede target_, and target_ must
  // precede temporary_.
  const std::u16string target_ = temp_.join(u"payments.json");
  const std::u16string temporary_ = target_ + u".tmp";
};

TEST_F(FileStorageTest, ReadsWholeFilesOrReportsTheyAreMissing) {
  std::string buffer = "untouched";
  EXPECT_FALSE(readWholeFile(temp_.join(u"missing"), buffer));
  EXPECT_EQ(buffer, "untouched");

  std::ofstream(fs::path(temp_.join(u"empty")));
  // The buffer still holds "untouched", so this also shows that a successful read discards the
  // earlier contents.
  EXPECT_TRUE(readWholeFile(temp_.join(u"empty"), buffer));
  EXPECT_EQ(buffer, "");

  std::string large(100000, '\0');
  // As 7 is odd, k * 7 runs through all 256 byte values, zero and line ends included, so a
  // text-mode conversion or a stop at zero would show.
  for (size_t k = 0; k < large.size(); ++k) large[k] = char(k * 7);
  ASSERT_TRUE(writeFileAtomic(temp_.join(u"файл"), large));
  EXPECT_EQ(contentsOf(temp_.join(u"файл")), large);
}

TEST_F(FileStorageTest, ReplacesAtomicallyAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(writeFileAtomic(target_, "{\"items\":[]}"));
  ASSERT_TRUE(writeFileAtomic(target_, "{}"));
  EXPECT_EQ(contentsOf(target_), "{}");
  EXPECT_FALSE(exists(temporary_));
}

TEST_F(FileStorageTest, StaleTemporaryFileDoesNotBlockOrLeakIntoTheTarget) {
  // The unnamed stream closes at the end of this statement, so no open handle is in the way of the
  // writer.
  std::ofstream(fs::path(temporary_)) << "left by a crash, longer than the new content";
  ASSERT_TRUE(writeFileAtomic(target_, "new"));
  EXPECT_EQ(contentsOf(target_), "new");
  EXPECT_FALSE(exists(temporary_));
}

TEST_F(FileStorageTest, FailedRenameKeepsTheOldContent) {
  ASSERT_TRUE(writeFileAtomic(target_, "old"));
  setRenameFailureForTest(true);
  EXPECT_FALSE(writeFileAtomic(target_, "new"));
  EXPECT_EQ(contentsOf(target_), "old");
  // The failure strikes after the data is written, so the new content stays behind in the
  // temporary file.
  EXPECT_EQ(contentsOf(temporary_), "new");

  // A real refusal of the rename: the target is a folder.
  setRenameFailureForTest(false);
  const std::u16string folder = temp_.join(u"folder");
  fs::create_directories(fs::path(folder + PathSeparator + u"inside"));
  EXPECT_FALSE(writeFileAtomic(folder, "x"));
  EXPECT_TRUE(fs::is_directory(fs::path(folder + PathSeparator + u"inside")));
}

TEST_F(FileStorageTest, WriteIntoAMissingFolderFailsWithoutTrace) {
  const std::u16string folder = temp_.join(u"missing");
  EXPECT_FALSE(writeFileAtomic(folder + PathSeparator + u"x.json", "x"));
  EXPECT_FALSE(exists(folder));
}

TEST_F(FileStorageTest, CreateFolderAcceptsOnlyAFolder) {
  const std::u16string folder = temp_.join(u"logs");
  EXPECT_TRUE(createFolder(folder));
  EXPECT_TRUE(createFolder(folder));
  EXPECT_FALSE(createFolder(temp_.join(u"a") + PathSeparator + u"b"));
  std::ofstream(fs::path(temp_.join(u"plain")));
  // An existing name is not enough: it must belong to a folder.
  EXPECT_FALSE(createFolder(temp_.join(u"plain")));
}

}  // namespace
}  // namespace tavenor
