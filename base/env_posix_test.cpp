#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/data_folder.h"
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
    umask(0);  // the modes must come from the code, not from a strict umask
  }
  void TearDown() override {
    umask(022);
    setLogSwitch(false);
  }
  TempFolder temp_;
  testing_support::ResolvingEnv env_;
};

TEST_F(PosixStorageTest, EverythingCreatedIsPrivateToTheUser) {
  // No XDG_DATA_HOME (or a relative one): the folder under the home, each missing level 0700.
  env_.variables[u"XDG_DATA_HOME"] = u"relative/ignored";
  env_.variables[u"HOME"] = temp_.join(u"home");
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
  env_.variables[u"TAVENOR_DATA"] = folder;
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

  const Status second = env_.writeFile(target, "second");
  EXPECT_FALSE(second);
  EXPECT_EQ(second.reason(), Status::Reason::InUse);  // what the cashier's text will name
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

// Another user who can write the data folder: the folder is refused unless it is ours to close,
// and what they put in it is never read as ours nor renamed into place. Needs root, to act as the
// other user's files' owner.
TEST_F(PosixStorageTest, AnotherUsersFolderAndFilesAreNeverTakenAsOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const uid_t other = 47211;
  const std::u16string theirs = temp_.join(u"theirs");
  const std::string theirsPath = wideToUtf8(theirs);
  ASSERT_EQ(mkdir(theirsPath.c_str(), 0777), 0);
  ASSERT_EQ(chown(theirsPath.c_str(), other, other), 0);
  FolderRefusal why;
  EXPECT_FALSE(env_.secureFolder(theirs, why));
  EXPECT_EQ(folderRefusalText(why), u"папка «" + theirs + u"» принадлежит другому пользователю (uid 47211)");
  // Ours, below a folder anyone may rename things in.
  const std::u16string below = theirs + u"/ours";
  ASSERT_EQ(mkdir(wideToUtf8(below).c_str(), 0700), 0);
  EXPECT_FALSE(env_.secureFolder(below, why));
  EXPECT_EQ(folderRefusalText(why), u"папка «" + theirs +
                                        u"» принадлежит другому пользователю (uid 47211), а в ней лежит папка «" +
                                        below + u"»");
  // Refused as TAVENOR_DATA and as the machine folder alike: the user's own folder is used.
  env_.variables = {{u"TAVENOR_DATA", theirs}, {u"HOME", temp_.path()}};
  env_.machine = theirs;
  env_.forget();
  EXPECT_EQ(env_.dataFolder(), temp_.join(u".local/share/tavenor"));
  const std::u16string refusal = u"папка «" + theirs + u"» принадлежит другому пользователю (uid 47211)";
  EXPECT_EQ(env_.dataFolderOrigin(), u"TAVENOR_DATA не используется: " + refusal +
                                         u"; папка пользователя: общая папка компьютера не используется: " + refusal);

  // Our own folder, opened to all, with files of the other user in it.
  const std::u16string folder = temp_.join(u"data");
  const std::string folderPath = wideToUtf8(folder);
  ASSERT_EQ(mkdir(folderPath.c_str(), 0777), 0);
  chmod(folderPath.c_str(), 0777);
  EXPECT_TRUE(env_.secureFolder(folder, why)) << wideToUtf8(folderRefusalText(why));
  EXPECT_EQ(modeOf(folder), 0700u);
  auto plant = [&](const char* name, const std::string& bytes) {
    const std::string path = folderPath + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    ASSERT_EQ(chown(path.c_str(), other, other), 0);
  };
  plant("session.json", "{\"access\":\"theirs\"}");
  plant("session.json.tmp", "planted");
  std::string bytes = "untouched";
  EXPECT_FALSE(env_.readOwnFile(folder + u"/session.json", bytes));
  EXPECT_EQ(bytes, "untouched");
  EXPECT_TRUE(env_.readWholeFile(folder + u"/session.json", bytes));  // support may still look at it
  bool sawCurrent = true;
  ASSERT_TRUE(env_.updateFile(folder + u"/session.json", [&](const std::string* current) {
    sawCurrent = current != nullptr;
    return std::string("ours");
  }));
  EXPECT_FALSE(sawCurrent);
  struct stat status = {};
  ASSERT_EQ(lstat((folderPath + "/session.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_TRUE(env_.readOwnFile(folder + u"/session.json", bytes));
  EXPECT_EQ(bytes, "ours");
  EXPECT_NE(access((folderPath + "/session.json.tmp").c_str(), F_OK), 0);
  // A log file they made is not appended to.
  plant("day.log", "");
  EXPECT_FALSE(env_.appendToFile(folder + u"/day.log", "line\r\n"));
}

}  // namespace
}  // namespace tavenor
