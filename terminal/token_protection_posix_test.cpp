#include <sys/stat.h>

#include "terminal/test_fixture.h"
#include "terminal/token_protection.h"

namespace tavenor {
namespace {

using namespace testing_support;

using TokenKeyTest = ClientTest;

TEST_F(TokenKeyTest, KeyFileIsPrivateAndReplacedWhenDamaged) {
  std::string stored, opened;
  ASSERT_TRUE(protectToken(env, "t1", stored));
  std::u16string keyPath = env.dataFolder() + PathSeparator + u"key";
  struct stat info;
  ASSERT_EQ(stat(wideToUtf8(keyPath).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  // A key file someone made readable to others is made private again at its next use.
  chmod(wideToUtf8(keyPath).c_str(), 0644);
  ASSERT_TRUE(protectToken(env, "t0", stored));
  ASSERT_EQ(stat(wideToUtf8(keyPath).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Any change of the sealed bytes is detected.
  std::string sealed, opened2;
  ASSERT_TRUE(base64Decode(stored, sealed));
  for (size_t at : {size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
    std::string damaged = sealed;
    damaged[at] ^= 1;
    EXPECT_FALSE(unprotectToken(env, base64Encode(damaged), opened2)) << at;
  }
  // Another key (a file copied from elsewhere) cannot open it.
  writeBytes(keyPath, std::string(32, 'k'));
  EXPECT_FALSE(unprotectToken(env, stored, opened));
  writeBytes(keyPath, "short");
  ASSERT_TRUE(protectToken(env, "t2", stored));
  ASSERT_TRUE(unprotectToken(env, stored, opened));
  EXPECT_EQ(opened, "t2");
  EXPECT_EQ(fileBytes(keyPath).size(), 32u);
}

}  // namespace
}  // namespace tavenor
