// A writer killed at any moment of a save must leave payments.json whole: the records of some
// completed save, never a mixture and never nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/json.h"
#include "driver/payment_journal.h"
#include "driver/payment_journal_test_support.h"

namespace tavenor {
namespace {

using JournalKill = JournalFolder;

constexpr int64_t FirstTime = 1700000000;

// Record n of the sequence every writer continues; the file always holds a run of it.
PaymentRecord sequenceRecord(int64_t n) {
  return PaymentRecord{"CARD" + std::to_string(n), "card", std::to_string(n), n + 1, FirstTime + n, n % 3 == 0};
}

// Child: continue the sequence from the file and save after every payment until killed.
[[noreturn]] void writeUntilKilled(Env& env, int readyFd, pid_t parent) {
  PaymentJournal journal(env);
  journal.load();
  int64_t next = journal.records.empty() ? 0 : journal.records.back().time - FirstTime + 1;
  if (::write(readyFd, "r", 1) != 1) _exit(1);
  while (getppid() == parent) {
    journal.records.push_back(sequenceRecord(next++));
    journal.save();
  }
  _exit(0);
}

// The newest sequence number in the file, after checking that it is one whole save's text.
int64_t checkedNewest(Env& env, const std::string& text, int64_t newestBefore) {
  JsonValue document;
  EXPECT_TRUE(parseJson(text, document)) << text;
  const std::vector<JsonValue>& items = document.member("items").elements;
  EXPECT_FALSE(items.empty());
  if (items.empty()) return newestBefore;
  const int64_t newest = items.back().member("time").asInt(0) - FirstTime;
  EXPECT_GE(newest, newestBefore);
  EXPECT_EQ(static_cast<int64_t>(items.size()), std::min<int64_t>(newest + 1, PaymentJournal::MaxRecords));
  const std::vector<PaymentRecord> records = [&env] {
    PaymentJournal journal(env);
    journal.load();
    return journal.records;
  }();
  for (size_t i = 0; i < records.size(); ++i) {
    const PaymentRecord expected = sequenceRecord(newest + 1 - static_cast<int64_t>(records.size() - i));
    EXPECT_EQ(records[i].key, expected.key);
    EXPECT_EQ(records[i].tx, expected.tx);
    EXPECT_EQ(records[i].amount, expected.amount);
    EXPECT_EQ(records[i].reversed, expected.reversed);
  }
  return newest;
}

TEST_F(JournalKill, KilledWriterLeavesOldOrNewRecords) {
  {
    PaymentJournal seed(env);
    seed.records.push_back(sequenceRecord(0));
    ASSERT_TRUE(seed.save());
  }
  int64_t newest = 0;
  const pid_t parent = getpid();
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      writeUntilKilled(env, ready[1], parent);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Spread the kills over the whole save: before, in and after the write, flush and rename.
    usleep(static_cast<useconds_t>((round * 7919) % 4000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    newest = checkedNewest(env, fileText(), newest);
  }
  EXPECT_GT(newest, 0) << "no writer completed a save";
}

}  // namespace
}  // namespace tavenor
