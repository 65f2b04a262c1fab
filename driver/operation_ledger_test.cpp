#include "driver/operation_ledger.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/test_env.h"

namespace tavenor {
namespace {

using testing_support::TestEnv;

LedgerEntry payment(int64_t seq, EntryState state) {
  LedgerEntry entry;
  entry.seq = seq;
  entry.state = state;
  entry.amount = 100 * seq;
  entry.desk = Desk{"127.0.0.1:8080", "KASSA1"};
  return entry;
}

std::string line(const LedgerEntry& entry) { return OperationLedger::format(entry) + "\n"; }

// What a kill, a power cut or another program leaves in the file, and what a reader makes of it:
// a torn last line is a write cut short and is skipped; a file with nothing readable in it, or far
// larger than any the driver writes, is damaged: kept aside byte for byte, never overwritten, and
// remembered by a marker in the new file.
TEST(OperationLedgerTest, ATornLineIsSkippedADamagedFileIsKeptAside) {
  const std::string good = line(payment(1, EntryState::Begun)) + line(payment(1, EntryState::Uncertain)) +
                           line(payment(2, EntryState::Handed));
  struct Case {
    const char* what;
    std::string text;
    size_t entries;  // read from it; damaged when npos
  } cases[] = {
      {"whole", good, 2},
      {"cut in its last line", good + line(payment(3, EntryState::Begun)).substr(0, 40), 2},
      {"a torn line that a later append followed", good + "{\"seq\":3,\"ki\n" + line(payment(4, EntryState::Begun)), 3},
      {"zeros after a power cut", std::string(4096, '\0'), std::string::npos},
      {"another program's text", "<html>not ours</html>\n", std::string::npos},
      {"past the size limit", good + std::string(OperationLedger::MaxFileBytes, ' ') + "\n", std::string::npos},
  };
  for (const Case& c : cases) {
    TestEnv env;
    OperationLedger ledger(env);
    testing_support::writeBytes(env.file(u"operations.log"), c.text);
    const LedgerState state = ledger.read();
    if (c.entries != std::string::npos) {
      EXPECT_EQ(state.entries.size(), c.entries) << c.what;
      EXPECT_TRUE(state.damage.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(state.damage.size(), 1u) << c.what;
    EXPECT_TRUE(state.entries.empty()) << c.what;
    EXPECT_EQ(testing_support::fileBytes(env.file(utf8ToWide(state.damage[0].movedTo))), c.text) << c.what;
    // The next writer appends to the new file, after the marker.
    ASSERT_TRUE(ledger.update([](LedgerState&, std::vector<LedgerEntry>& changed) {
      changed.push_back(payment(0, EntryState::Begun));
    }, true));
    const LedgerState after = ledger.read();
    EXPECT_EQ(after.damage.size(), 1u) << c.what;
    EXPECT_EQ(after.entries.size(), 1u) << c.what;
  }
}

// The file of the earlier version: its pending operations are asked about again, its notes keep
// the desk, order and refunded total of each journalled payment; it is imported once and kept.
TEST(OperationLedgerTest, TheEarlierVersionsFileIsImportedOnce) {
  TestEnv env;
  testing_support::writeBytes(
      env.file(u"operations.json"),
      R"({"seq":5,"pending":[{"seq":5,"kind":"payment","amount":4200,"processId":"P5","time":10,)"
      R"("terminal":"127.0.0.1:8080","cashName":"KASSA1","owner":77,"warned":1}],)"
      R"("notes":[{"seq":3,"key":"CARDT3","tx":"T3","time":9,"terminal":"127.0.0.1:8080","cashName":"KASSA1",)"
      R"("processId":"P3","amount":1500,"refunded":500,"unclaimed":0}]})");
  OperationLedger ledger(env);
  ASSERT_TRUE(ledger.update([](LedgerState&, std::vector<LedgerEntry>&) {}, false));
  const LedgerState state = ledger.read();
  ASSERT_EQ(state.entries.size(), 2u);
  EXPECT_EQ(state.entries[0].state, EntryState::Handed);
  EXPECT_EQ(state.entries[0].reference, "CARDT3");
  EXPECT_EQ(state.entries[0].refunded, 500);
  EXPECT_EQ(state.entries[1].state, EntryState::Uncertain);
  EXPECT_EQ(state.entries[1].processId, "P5");
  EXPECT_TRUE(state.entries[1].owner.empty());
  EXPECT_FALSE(std::filesystem::exists(env.file(u"operations.json")));
  EXPECT_TRUE(std::filesystem::exists(env.file(u"operations.json.imported")));
}

// Compaction keeps what is still needed and drops what is settled for good.
TEST(OperationLedgerTest, CompactionKeepsOpenEntriesAndPaymentNotes) {
  TestEnv env;
  OperationLedger ledger(env);
  std::string text;
  for (int64_t seq = 1; text.size() <= OperationLedger::CompactBytes; ++seq) {
    LedgerEntry failed = payment(seq, EntryState::Failed);
    failed.reference = std::string(200, 'x');
    text += line(failed);
  }
  text += line(payment(100000, EntryState::Uncertain)) + line(payment(100001, EntryState::Handed));
  testing_support::writeBytes(env.file(u"operations.log"), text);
  ASSERT_TRUE(ledger.update([](LedgerState&, std::vector<LedgerEntry>& changed) {
    changed.push_back(payment(0, EntryState::Begun));
  }, true));
  const LedgerState state = ledger.read();
  ASSERT_EQ(state.entries.size(), 3u);
  EXPECT_EQ(state.entries[0].seq, 100000);
  EXPECT_EQ(state.entries[1].seq, 100001);
  EXPECT_EQ(state.entries[2].seq, 100002);
  EXPECT_LT(testing_support::fileBytes(env.file(u"operations.log")).size(), 4096u);
}

}  // namespace
}  // namespace tavenor
