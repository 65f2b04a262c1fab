/*
 * Checks, on real files in temporary folders, how the data folder is chosen and how files are
 * stored. One group wraps the default Env in a substitute and calls resolveDataFolder on it, so
 * the TAVENOR_DATA override, the machine-wide folder and the user's folder can each be made usable
 * or not. The other group sends writes, reads and updates through the default Env, then inspects
 * the target and its .tmp neighbour. The caching test is the exception: it changes the environment
 * of the whole process and has to clear it again.
 */
#include "base/env.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/data_folder.h"
#include "base/testing/test_env.h"

namespace tavenor {
namespace {

using testing_support::TempFolder;

namespace fs = std::filesystem;

bool exists(const std::u16string& path) { return fs::exists(fs::path(path)); }

// A failed read is recorded against the running test but does not stop it; the caller then
// compares with an empty string.
std::string contentsOf(const std::u16string& path) {
  std::string bytes;
  EXPECT_TRUE(Env::Default().readWholeFile(path, bytes));
  return bytes;
}

// The real machine but for what a test names: the machine-wide folder, the environment (a variable
// not named is unset) and the user's own folder.
class MachineFolderEnv : public EnvWrapper {
 public:
  explicit MachineFolderEnv(Env& target) : EnvWrapper(target) {}
  std::u16string machineDataFolder() override { return machine; }
  // A variable set to an empty string is still found and returns true, which differs from an unset
  // one; when nothing is found, value is left alone.
  bool environmentVariable(const char16_t* name, std::u16string& value) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return false;
    value = found->second;
    return true;
  }
  std::u16string userFolder() override { return user; }
  std::u16string machine, user;
  std::map<std::u16string, std::u16string> variables;
};

// Each test resolves the data directory afresh inside its own folder: the machine-wide
// candidate and the per-user fallback both point into it.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine folder is only named here, not created, so its presence after a test shows
    // whether the resolver got as far as trying it.
    env_.machine = machine();
    fs::create_directories(fs::path(userBase()));
#ifdef _WIN32
    // GetTempPathW, behind the real userFolder() on Windows, returns a path ending in a backslash,
    // so the substitute ends in one too.
    env_.user = userBase() + u"\\";
#else
    env_.variables[u"XDG_DATA_HOME"] = userBase();
#endif
  }
  std::u16string resolve() {
    std::u16string origin;
    return resolveDataFolder(env_, origin);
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
  MachineFolderEnv env_{Env::Default()};
};

TEST_F(DataDirectoryTest, EnvironmentOverrideIsUsedAsGiven) {
  const std::u16string folder = temp_.join(u"данные");
  env_.variables[u"TAVENOR_DATA"] = folder;
  EXPECT_EQ(resolve(), folder);
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
  EXPECT_FALSE(exists(machine()));
}

TEST_F(DataDirectoryTest, UnusableOverrideFallsToTheMachineFolder) {
  // A 260-character value counts as unset even where the folder could be created.
  const std::u16string longParent = temp_.join(std::u16string(150, u'x'));
  fs::create_directories(fs::path(longParent));
  // The separator and the y's bring the path to exactly 260: a parent of 200 characters gets 1 +
  // 59 more. The parent exists and the last name is short, so length is the only obstacle. The
  // temporary path must leave the parent under 259 characters, or the unsigned subtraction wraps.
  const std::u16string tooLong = longParent + PathSeparator + std::u16string(259 - longParent.size(), u'y');
  ASSERT_EQ(tooLong.size(), 260u);
  const std::u16string overrides[] = {
      u"",
      temp_.join(u"missing") + PathSeparator + u"child",  // only the last component is created
      tooLong,
  };
  for (const auto& value : overrides) {
    env_.variables[u"TAVENOR_DATA"] = value;
    EXPECT_EQ(resolve(), machine());
  }
  // The probe file lasts only for the test itself.
  EXPECT_FALSE(exists(machine() + PathSeparator + u".w"));
}

TEST_F(DataDirectoryTest, UnwritableMachineFolderFallsToTheUserFolder) {
  // A folder named like the probe file makes the probe fail even for an administrator.
  fs::create_directories(fs::path(machine() + PathSeparator + u".w"));
  EXPECT_EQ(resolve(), userFolder());
  EXPECT_TRUE(fs::is_directory(fs::path(userFolder())));

  // Here the probe is never the obstacle: the parent is missing, and only the last component of a
  // machine folder would be created.
  env_.machine = temp_.join(u"no-parent") + PathSeparator + u"Tavenor";
  EXPECT_EQ(resolve(), userFolder());
}

// The real machine's Env reads the process's own environment, once.
TEST_F(DataDirectoryTest, ResolvesOncePerEnv) {
  testing_support::setEnvironment("TAVENOR_DATA", temp_.join(u"first"));
  const std::unique_ptr<Env> machineEnv = Env::newMachineEnv();
  EXPECT_EQ(machineEnv->dataFolder(), temp_.join(u"first"));
  EXPECT_EQ(machineEnv->dataFolderOrigin(), u"задана TAVENOR_DATA");
  // The new value names a folder that already exists. The first Env must keep its earlier answer,
  // while a newly made one must see the change.
  testing_support::setEnvironment("TAVENOR_DATA", temp_.path());
  EXPECT_EQ(machineEnv->dataFolder(), temp_.join(u"first"));
  EXPECT_EQ(Env::newMachineEnv()->dataFolder(), temp_.path());
  // The variable belongs to the process, so leaving it set would reach later tests that read the
  // real environment.
  testing_support::unsetEnvironment("TAVENOR_DATA");
}

class FileStorageTest : public ::testing::Test {
 protected:
  bool write(const std::u16string& path, const std::string& bytes) { return env_.writeFile(path, bytes).ok(); }
  Env& env_ = Env::Default();
  TempFolder temp_;
  // Initialised from temp_, and temporary_ from target_, so the declaration order of these members
  // matters.
  const std::u16string target_ = temp_.join(u"payments.json");
  const std::u16string temporary_ = target_ + u".tmp";
};

TEST_F(FileStorageTest, ReadsWholeFilesOrReportsTheyAreMissing) {
  std::string buffer = "untouched";
  EXPECT_FALSE(env_.readWholeFile(temp_.join(u"missing"), buffer));
  EXPECT_EQ(buffer, "untouched");

  // The unnamed stream creates the file and closes it at the end of the statement, before the
  // read.
  std::ofstream(fs::path(temp_.join(u"empty")));
  EXPECT_TRUE(env_.readWholeFile(temp_.join(u"empty"), buffer));
  EXPECT_EQ(buffer, "");

  // Larger than one read: the Windows reader takes 8192 bytes at a time, so this needs twelve full
  // chunks and a last one of 1696. Multiplying by 7 runs through all 256 byte values, zero and
  // line ends included, so text conversion or stopping at a zero would show.
  std::string large(100000, '\0');
  for (size_t k = 0; k < large.size(); ++k) large[k] = char(k * 7);
  ASSERT_TRUE(write(temp_.join(u"файл"), large));
  EXPECT_EQ(contentsOf(temp_.join(u"файл")), large);
}

TEST_F(FileStorageTest, ReplacesAtomicallyAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write(target_, "{\"items\":[]}"));
  ASSERT_TRUE(write(target_, "{}"));
  EXPECT_EQ(contentsOf(target_), "{}");
  EXPECT_FALSE(exists(temporary_));
}

TEST_F(FileStorageTest, StaleTemporaryFileDoesNotBlockOrLeakIntoTheTarget) {
  // If the leftover were not emptied first, its tail would follow the three bytes of "new" into
  // the target.
  std::ofstream(fs::path(temporary_)) << "left by a crash, longer than the new content";
  ASSERT_TRUE(write(target_, "new"));
  EXPECT_EQ(contentsOf(target_), "new");
  EXPECT_FALSE(exists(temporary_));
}

TEST_F(FileStorageTest, FailedRenameKeepsTheOldContent) {
  // The rename refused: the target is a folder.
  const std::u16string folder = temp_.join(u"folder");
  // The inner folder keeps the target from being empty and proves afterwards that nothing beneath
  // it was removed.
  fs::create_directories(fs::path(folder + PathSeparator + u"inside"));
  EXPECT_FALSE(write(folder, "x"));
  EXPECT_TRUE(fs::is_directory(fs::path(folder + PathSeparator + u"inside")));
  ASSERT_TRUE(write(target_, "old"));
}

TEST_F(FileStorageTest, UpdateSeesTheCurrentContentsAndWritesWhatItReturns) {
  std::vector<std::string> seen;
  auto append = [&seen](const std::string* current) {
    seen.push_back(current ? *current : "<none>");
    return (current ? *current : std::string()) + "+";
  };
  ASSERT_TRUE(env_.updateFile(target_, append));
  ASSERT_TRUE(env_.updateFile(target_, append));
  EXPECT_EQ(seen, (std::vector<std::string>{"<none>", "+"}));
  EXPECT_EQ(contentsOf(target_), "++");
  EXPECT_FALSE(exists(temporary_));
}

TEST_F(FileStorageTest, WriteIntoAMissingFolderFailsWithoutTrace) {
  const std::u16string folder = temp_.join(u"missing");
  EXPECT_FALSE(write(folder + PathSeparator + u"x.json", "x"));
  EXPECT_FALSE(exists(folder));
}

TEST_F(FileStorageTest, CreateFolderAcceptsOnlyAFolder) {
  const std::u16string folder = temp_.join(u"logs");
  EXPECT_TRUE(env_.createFolder(folder));
  // Repeating the call succeeds because an existing folder is accepted; the plain file below also
  // occupies its name but is refused.
  EXPECT_TRUE(env_.createFolder(folder));
  EXPECT_FALSE(env_.createFolder(temp_.join(u"a") + PathSeparator + u"b"));
  std::ofstream(fs::path(temp_.join(u"plain")));
  EXPECT_FALSE(env_.createFolder(temp_.join(u"plain")));
}

}  // namespace
}  // namespace tavenor
