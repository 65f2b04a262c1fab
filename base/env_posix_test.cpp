#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/log.h"
#include "base/testing/test_env.h"
#include "base/text.h"

namespace tavenor {
namespace {

using testing_support::TempFolder;

mode_t modeOf(const std::u16string& path) {
  struct stat status = {};
  EXPECT_EQ(stat(wideToUtf8(path).c_str(), &status), 0) << wideToUtf8(path);
  return status.st_mode & 07777;
}

class PosixStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = getenv("HOME") ? getenv("HOME") : "";
    umask(0);  // the modes must come from the code, not from a strict umask
  }
  void TearDown() override {
    umask(022);
    testing_support::setEnvironment("HOME", utf8ToWide(savedHome_));
    testing_support::unsetEnvironment("XDG_DATA_HOME");
    testing_support::unsetEnvironment("TAVENOR_DATA");
    setLogSwitch(false);
  }
  TempFolder temp_;
  testing_support::ResolvingEnv env_;
  std::string savedHome_;
};

TEST_F(PosixStorageTest, EverythingCreatedIsPrivateToTheUser) {
  // No XDG_DATA_HOME (or a relative one): the folder under the home, each missing level 0700.
  testing_support::setEnvironment("XDG_DATA_HOME", u"relative/ignored");
  testing_support::setEnvironment("HOME", temp_.join(u"home"));
  env_.machine = temp_.join(u"no-parent/tavenor");
  const std::u16string folder = env_.dataFolder();
  EXPECT_EQ(folder, temp_.join(u"home/.local/share/tavenor"));
  for (const char16_t* level : {u"home", u"home/.local", u"home/.local/share", u"home/.local/share/tavenor"}) {
    EXPECT_EQ(modeOf(temp_.join(level)), 0700u) << wideToUtf8(level);
  }

  ASSERT_TRUE(env_.writeFile(folder + u"/payments.json", "{}"));
  EXPECT_EQ(modeOf(folder + u"/payments.json"), 0600u);
  setLogSwitch(true);
  env_.log(u"line");
  EXPECT_EQ(modeOf(folder + u"/logs"), 0700u);

  env_.machine = temp_.join(u"machine");
  env_.forget();
  EXPECT_EQ(env_.dataFolder(), temp_.join(u"machine"));
  EXPECT_EQ(modeOf(temp_.join(u"machine")), 0700u);
}

// Files and folders of ours that someone opened up are made private again when next used.
TEST_F(PosixStorageTest, WidenedFoldersAndFilesAreMadePrivateAgain) {
  const std::u16string folder = temp_.join(u"data");
  ASSERT_EQ(mkdir(wideToUtf8(folder).c_str(), 0777), 0);
  chmod(wideToUtf8(folder).c_str(), 0777);
  testing_support::setEnvironment("TAVENOR_DATA", folder);
  ASSERT_EQ(env_.dataFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const char16_t* name : {u"/payments.json", u"/payments.json.tmp", u"/logs"}) {
    const std::string path = wideToUtf8(folder + name);
    if (std::u16string(name) == u"/logs") {
      ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    } else {
      close(open(path.c_str(), O_WRONLY | O_CREAT, 0666));
    }
    chmod(path.c_str(), 0777);
  }
  ASSERT_TRUE(env_.writeFile(folder + u"/payments.json", "{}"));
  EXPECT_EQ(modeOf(folder + u"/payments.json"), 0600u);
  setLogSwitch(true);
  env_.log(u"line");
  EXPECT_EQ(modeOf(folder + u"/logs"), 0700u);
  // A shared sticky folder named as the data folder is left as it is.
  const std::u16string shared = temp_.join(u"shared");
  ASSERT_EQ(mkdir(wideToUtf8(shared).c_str(), 01777), 0);
  chmod(wideToUtf8(shared).c_str(), 01777);
  ASSERT_TRUE(env_.createFolder(shared));
  EXPECT_EQ(modeOf(shared), 01777u);
}

// The second writer waits for the lock (LockWaitMs) and then gives up, touching nothing.
TEST_F(PosixStorageTest, SecondWriterFailsWhileTheFirstHoldsTheTemporaryFile) {
  const std::u16string target = temp_.join(u"payments.json");
  ASSERT_TRUE(env_.writeFile(target, "old"));
  const std::string temporary = wideToUtf8(target) + ".tmp";
  const int holder = open(temporary.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(write(holder, "first writer", 12), 12);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  EXPECT_FALSE(env_.writeFile(target, "second"));
  std::string bytes;
  EXPECT_TRUE(env_.readWholeFile(utf8ToWide(temporary), bytes));
  EXPECT_EQ(bytes, "first writer");  // not truncated by the loser
  EXPECT_TRUE(env_.readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "old");

  close(holder);  // the first writer gone, its leftover blocks nobody
  EXPECT_TRUE(env_.writeFile(target, "third"));
  EXPECT_TRUE(env_.readWholeFile(target, bytes));
  EXPECT_EQ(bytes, "third");
}

TEST_F(PosixStorageTest, TemporaryFileIsNotFollowedThroughALink) {
  const std::u16string target = temp_.join(u"session.json");
  const std::u16string elsewhere = temp_.join(u"elsewhere");
  ASSERT_TRUE(env_.writeFile(elsewhere, "precious"));
  ASSERT_EQ(symlink(wideToUtf8(elsewhere).c_str(), (wideToUtf8(target) + ".tmp").c_str()), 0);
  EXPECT_FALSE(env_.writeFile(target, "x"));
  std::string bytes;
  EXPECT_TRUE(env_.readWholeFile(elsewhere, bytes));
  EXPECT_EQ(bytes, "precious");
}

}  // namespace
}  // namespace tavenor
