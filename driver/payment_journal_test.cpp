/*
 * Drives payment journals against a real file: records are put straight into a journal's list,
 * saved, and read back through a new journal, since load() reads once per object. Journals on the
 * same path act as several windows and share nothing but that file and its lock. What a save
 * appends hangs on the stored flag: records pushed by hand lack it and are new, while loaded or
 * saved ones are not appended again. Record comparisons leave that flag out, so a list in memory
 * can equal one just loaded.
 */
#include "driver/payment_journal.h"

#include <gtest/gtest.h>

#include <thread>

#include "driver/payment_journal_test_support.h"

namespace tavenor {
namespace {

using Journal = JournalFolder;

TEST_F(Journal, WritesTheFileTextExactlyAndReadsItBack) {
  PaymentJournal journal(env);
  journal.save();
  EXPECT_EQ(fileText(), R"({"items":[]})");

  journal.records = {
      {"QR9\\8", "qr", "tx\"with\tquote\x01\r\n", -7, -1, true},
      {"ALAQAN\xD0\x96", "alaqan", "", 0, 0, false},
      {"CARD123456", "card", "123456", 1500, 1700000000, false},
  };
  EXPECT_TRUE(journal.save());
  EXPECT_EQ(
      fileText(),
      R"({"items":[{"key":"QR9\\8","method":"qr","tx":"tx\"with\tquote\u0001\r\n","amount":-7,"time":-1,"reversed":1},)"
      "{\"key\":\"ALAQAN\xD0\x96\",\"method\":\"alaqan\",\"tx\":\"\",\"amount\":0,\"time\":0,\"reversed\":0},"
      R"({"key":"CARD123456","method":"card","tx":"123456","amount":1500,"time":1700000000,"reversed":0}]})");
  EXPECT_FALSE(std::filesystem::exists(folder / "payments.json.tmp"));
  EXPECT_EQ(loadFresh(), journal.records);
}

TEST_F(Journal, LoadReadsLenientValuesAndSkipsRecordsWithoutKey) {
  writeFile(
      "\xEF\xBB\xBF"
      R"({"items":[{"key":"A","reversed":1},{"key":"B","reversed":true},{"key":"C","reversed":"7"},)"
      R"({"key":"D","reversed":0},{"key":"E","reversed":false},{"key":"F"},{"key":"G","reversed":"x"},)"
      R"({"reversed":1,"tx":"1"},{"key":"","amount":5},{"key":"H","amount":"1500","time":"1700000000x"}]})");
  const std::vector<PaymentRecord> records = loadFresh();
  // The two records without a usable key vanish without ending the read, so H after them is still
  // loaded.
  ASSERT_EQ(keysOf(records), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
  // A quoted "7" counts as the number 7, hence reversed; "x" holds no number and falls back to 0.
  const bool reversed[] = {true, true, true, false, false, false, false, false};
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].reversed, reversed[i]) << records[i].key;
  EXPECT_EQ(records[7].amount, 1500);
  EXPECT_EQ(records[7].time, 1700000000);
}

TEST_F(Journal, LoadsOnlyOnce) {
  PaymentJournal journal(env);
  // The file does not exist yet, and even this fruitless read uses up the journal's one load.
  journal.load();
  EXPECT_TRUE(journal.records.empty());
  writeFile(R"({"items":[{"key":"CARD1"}]})");
  journal.load();
  EXPECT_TRUE(journal.records.empty());
}

TEST_F(Journal, FindByKeyGivesTheNewestExactMatch) {
  PaymentJournal journal(env);
  EXPECT_EQ(journal.findByKey("CARD1"), nullptr);
  // Two payments share the key CARD1; the search runs from the back, so the one at index 2 wins
  // over index 0.
  journal.records = {payment(1, 10), payment(2, 20), payment(1, 30)};
  ASSERT_EQ(journal.findByKey("CARD1"), &journal.records[2]);
  EXPECT_EQ(journal.findByKey("CARD2"), &journal.records[1]);
  for (const char* other : {"card1", "CARD", "CARD10", "CARD1 ", ""})
    EXPECT_EQ(journal.findByKey(other), nullptr) << other;
}

TEST_F(Journal, KeepsTheNewest200InMemoryAndInTheFile) {
  PaymentJournal first(env);
  for (int n = 0; n < 200; ++n) first.records.push_back(payment(n, 1000 + n));
  first.save();

  PaymentJournal journal(env);
  journal.load();
  // The 201st record: save() trims CARD0 from memory, and separately from the merge of the file's
  // 200 records with this new one, so both lists end up equal.
  journal.records.push_back(payment(200, 1200));
  journal.save();
  ASSERT_EQ(journal.records.size(), 200u);
  EXPECT_EQ(journal.records.front().key, "CARD1");
  const std::vector<PaymentRecord> onFile = loadFresh();
  EXPECT_EQ(onFile, journal.records);
}

// A damaged file starts the journal empty and is replaced by what this journal holds.
TEST_F(Journal, DamagedFileIsReplaced) {
  // Plain text, an empty file, JSON cut off before its closing brackets, and a byte order mark
  // with nothing after it: none parses.
  for (const std::string damaged : {"not json", "", "{\"items\":[{\"key\":\"CARD9\"}", "\xEF\xBB\xBF"}) {
    writeFile(damaged);
    PaymentJournal journal(env);
    journal.load();
    EXPECT_TRUE(journal.records.empty()) << damaged;
    journal.records.push_back(payment(1, 10));
    journal.save();
    EXPECT_EQ(loadFresh(), journal.records) << damaged;
  }
}

TEST_F(Journal, DeletedFileIsRecreatedFromMemory) {
  PaymentJournal journal(env);
  journal.records = {payment(1, 10), payment(2, 20)};
  journal.save();
  // Both records are already marked stored. Were the file present without them, they would count
  // as trimmed elsewhere and stay out; with no file there is nothing to merge, and the whole list
  // is written.
  std::filesystem::remove(file);
  journal.records.push_back(payment(3, 30));
  journal.save();
  EXPECT_EQ(journal.records.size(), 3u);
  EXPECT_EQ(loadFresh(), journal.records);
}

TEST_F(Journal, TwoJournalsKeepEachOthersRecords) {
  PaymentJournal a(env), b(env);
  // Both load before anything is saved, so b never sees CARD1 in memory and its save can keep that
  // record only by merging.
  a.load();
  b.load();
  a.records.push_back(payment(1, 100));
  a.save();
  b.records.push_back(payment(2, 50));
  b.records.push_back(payment(3, 100));
  b.save();
  // In the order the payments were made, whatever their times say.
  EXPECT_EQ(keysOf(loadFresh()), (std::vector<std::string>{"CARD1", "CARD2", "CARD3"}));

  // b refunds a's payment: a's next save must not undo the reversal, nor duplicate the record.
  PaymentJournal c(env);
  c.load();
  c.findByKey("CARD1")->reversed = true;
  c.save();
  a.records.push_back(payment(4, 200));
  a.save();
  const std::vector<PaymentRecord> expected = {payment(1, 100, true), payment(2, 50), payment(3, 100), payment(4, 200)};
  EXPECT_EQ(loadFresh(), expected);
  // The merge is written, not taken into memory.
  EXPECT_EQ(keysOf(a.records), (std::vector<std::string>{"CARD1", "CARD4"}));
  EXPECT_FALSE(a.records[0].reversed);
}

TEST_F(Journal, MergedFileKeepsTheNewest200InTheOrderTheyWereMade) {
  PaymentJournal old(env);
  // Times run from 1000 to 1298 and overlap the second journal's 1001 to 1199, so ordering by time
  // would interleave the two.
  for (int n = 0; n < 150; ++n) old.records.push_back(payment(n, 1000 + 2 * n));
  old.save();
  PaymentJournal other(env);
  for (int n = 150; n < 250; ++n) other.records.push_back(payment(n, 1001 + 2 * (n - 150)));
  other.save();
  const std::vector<PaymentRecord> onFile = loadFresh();
  ASSERT_EQ(onFile.size(), 200u);
  // 150 + 100 records make 250; the first 50 go, leaving number 50 (time 1000 + 2 * 50) in front.
  EXPECT_EQ(onFile.front(), payment(50, 1100));
  EXPECT_EQ(onFile.back(), payment(249, 1199));
  EXPECT_EQ(other.records.size(), 100u);
}

// The wall clock is the cash desk user's to set: records dated in the future (the clock was set
// back since) must neither push a new payment out of the file nor count as newer than it.
TEST_F(Journal, ClockSetBackKeepsTheNewPaymentLast) {
  PaymentJournal earlier(env);
  for (int n = 0; n < 200; ++n) earlier.records.push_back(payment(n, 5000 + n));
  earlier.save();
  PaymentJournal now(env);
  now.load();
  now.records.push_back(payment(900, 100));
  ASSERT_TRUE(now.save());
  const std::vector<PaymentRecord> onFile = loadFresh();
  ASSERT_EQ(onFile.size(), 200u);
  EXPECT_EQ(onFile.back(), payment(900, 100));
  EXPECT_EQ(onFile.front(), payment(1, 5001));
  // Loaded from the trimmed file: the record trimmed by another journal does not come back.
  PaymentJournal third(env);
  // This journal never loads, so its ten records are all new and push CARD1 to CARD10 out of the
  // file, while the journal above still holds them in memory.
  for (int n = 0; n < 10; ++n) third.records.push_back(payment(1000 + n, 1));
  third.save();
  // This save appends CARD901 alone: the older records missing from the file are marked stored, so
  // they are not written back behind newer ones.
  now.records.push_back(payment(901, 101));
  ASSERT_TRUE(now.save());
  EXPECT_EQ(keysOf(loadFresh()).back(), "CARD901");
  EXPECT_EQ(loadFresh().size(), 200u);
  for (const PaymentRecord& record : loadFresh()) EXPECT_NE(record.key, "CARD0");
}

// Saves that overlap in time serialise on the lock instead of dropping each other's records.
TEST_F(Journal, ConcurrentSavesLoseNothing) {
  // Two writers make 80 records, well under MaxRecords, so trimming cannot hide or cause a loss.
  constexpr int Each = 40;
  auto writer = [this](int first, bool& lastSaved) {
    PaymentJournal journal(env);
    journal.load();
    for (int n = first; n < first + Each; ++n) {
      journal.records.push_back(payment(n, n));
      // Only the last result matters: a record whose save failed stays unstored in memory, and the
      // next successful save writes it.
      lastSaved = journal.save();
    }
  };
  bool savedA = false, savedB = false;
  std::thread a(writer, 0, std::ref(savedA));
  std::thread b(writer, 1000, std::ref(savedB));
  a.join();
  b.join();
  ASSERT_TRUE(savedA && savedB);
  // Every record once, each writer's in the order it made them.
  const std::vector<PaymentRecord> onFile = loadFresh();
  ASSERT_EQ(onFile.size(), 2u * Each);
  std::vector<PaymentRecord> fromA, fromB;
  // Times equal the numbers, 0 to 39 and 1000 to 1039, so 1000 separates the writers however their
  // saves interleaved.
  for (const PaymentRecord& record : onFile) (record.time < 1000 ? fromA : fromB).push_back(record);
  ASSERT_EQ(fromA.size(), size_t{Each});
  ASSERT_EQ(fromB.size(), size_t{Each});
  for (int n = 0; n < Each; ++n) {
    EXPECT_EQ(fromA[n], payment(n, n));
    EXPECT_EQ(fromB[n], payment(1000 + n, 1000 + n));
  }
}

}  // namespace
}  // namespace tavenor
