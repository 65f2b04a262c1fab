#include "base/data_layout.h"

#include <gtest/gtest.h>

#include "base/env.h"

namespace tavenor {
namespace {

// The names are what an installed driver finds on the disk after an upgrade: any change loses a
// cash desk's session, journal or pending operations.
TEST(DataLayout, NamesTheFilesOfTheFolderAsEveryVersionDid) {
  const DataLayout layout(u"D");
  const std::u16string in = std::u16string(u"D") + PathSeparator;
  const struct {
    std::u16string path, expected;
  } cases[] = {
      {layout.paymentsFile(), in + u"payments.json"},
      {layout.operationsLog(), in + u"operations.log"},
      {layout.operationsFile(), in + u"operations.json"},
      {layout.sessionFile(0x00c0ffee), in + u"session-00c0ffee.json"},
      {layout.tokenKeyFile(), in + u"key"},
      {layout.instanceLock("0123abcd"), in + u"instance-0123abcd.lock"},
      {layout.logFolder(), in + u"logs"},
      {DataLayout::logFileName(LocalTime{2026, 3, 7, 23, 59, 59, 999}), u"tavenor-20260307.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected);
  EXPECT_TRUE(DataLayout::isSessionFileName(u"session-00c0ffee.json"));
  EXPECT_FALSE(DataLayout::isSessionFileName(u"payments.json"));
}

}  // namespace
}  // namespace tavenor
