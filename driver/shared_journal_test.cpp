// Two driver objects in one process share payments.json while each keeps its own list in memory:
// neither may drop from the file what the other saved.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/clock.h"
#include "base/testing/scripted_terminal.h"
#include "driver/pos_driver.h"
#include "driver/payment_journal_test_support.h"

namespace tavenor {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

HttpResult answer(const std::string& data) {
  return testing_support::reply(R"({"statusCode":0,"data":{)" + data + "}}");
}

// A terminal that takes every operation at once: each payment or refund gets the next number,
// and its first status request reports success by card with transaction T<number>.
struct InstantTerminal : testing_support::ScriptedTerminal {
  InstantTerminal() {
    handler = [this](const HttpRequest& request) {
      const std::string& target = request.pathAndQuery;
      if (startsWith(target, "/v2/register")) return answer(R"("accessToken":"a1","refreshToken":"r1")");
      if (startsWith(target, "/v2/payment") || startsWith(target, "/v2/refund"))
        return answer(R"("processId":"p)" + std::to_string(started().size()) + "\"");
      if (startsWith(target, "/v2/status?processId=p")) {
        const std::string n = target.substr(target.find("=p") + 2);
        return answer(R"("status":"success","transactionId":"T)" + n +
                      R"(","chequeInfo":{"method":"card","cardMask":"4400****0001","authorizationCode":"A)" + n +
                      "\"}");
      }
      return HttpResult{};
    };
  }
  // The payment and refund requests, in order.
  std::vector<std::string> started() const {
    std::vector<std::string> list;
    for (const std::string& target : targets())
      if (startsWith(target, "/v2/payment") || startsWith(target, "/v2/refund")) list.push_back(target);
    return list;
  }
};

class SharedJournalTest : public JournalFolder {
 protected:
  void SetUp() override {
    JournalFolder::SetUp();
    env.exchange = [this](const HttpRequest& request) { return terminal.exchange(request); };
    for (PosDriver* driver : {&first, &second}) {
      driver->setParameter(u"address", u"127.0.0.1");
      driver->setParameter(u"pollintervalms", u"1");
    }
  }

  // key -> reversed, as the next driver object would read the file
  std::map<std::string, bool> onFile() {
    std::map<std::string, bool> keys;
    for (const PaymentRecord& record : loadFresh()) keys[record.key] = record.reversed;
    return keys;
  }

  InstantTerminal terminal;
  PosDriver first{env}, second{env};
  PaymentOutputs outputs;
};

TEST_F(SharedJournalTest, EachSaveKeepsWhatTheOtherDriverSaved) {
  ASSERT_TRUE(first.payByCard(100, outputs));   // first loads an empty journal: CARDT1
  ASSERT_TRUE(second.payByCard(200, outputs));  // second loads CARDT1: CARDT2
  ASSERT_TRUE(first.payByCard(300, outputs));
  EXPECT_EQ(outputs.referenceNumber, u"CARDT3");
  EXPECT_EQ(onFile(), (std::map<std::string, bool>{{"CARDT1", false}, {"CARDT2", false}, {"CARDT3", false}}));

  // second refunds CARDT1 from its own list; first then cancels its newest payment, CARDT3, and
  // its save must neither drop CARDT2 nor bring back CARDT1 as unreversed.
  ASSERT_TRUE(second.refundOrCancel(0, u"CARDT1", outputs));
  ASSERT_TRUE(first.emergencyCancel());
  EXPECT_EQ(terminal.started().back(), "/v2/refund?amount=300&method=card&transactionId=T3&owncheque=false");
  EXPECT_EQ(onFile(), (std::map<std::string, bool>{{"CARDT1", true}, {"CARDT2", false}, {"CARDT3", true}}));
  // Each card operation reads the file again: a window never works from a list another window
  // has since added to (its emergency cancel would reverse an older payment).
  EXPECT_EQ(first.journal().records.size(), 3u);
  EXPECT_EQ(second.journal().records.size(), 3u);
}

// A terminal that hands out one transaction identifier twice: both payments are journalled, and
// the emergency cancel reverses the one made last.
TEST_F(SharedJournalTest, ATransactionIdentifierUsedTwiceKeepsBothPayments) {
  terminal.handler = [inner = terminal.handler](const HttpRequest& request) {
    if (startsWith(request.pathAndQuery, "/v2/status"))
      return answer(R"("status":"success","transactionId":"T7","chequeInfo":{"method":"card"})");
    return inner(request);
  };
  ASSERT_TRUE(first.payByCard(100, outputs));
  env.fakeClock = true;
  env.now = env.EnvWrapper::nowSeconds() + 60;
  ASSERT_TRUE(first.payByCard(200, outputs));
  const std::vector<PaymentRecord> records = loadFresh();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].amount, 100);
  EXPECT_EQ(records[1].amount, 200);
  ASSERT_TRUE(first.emergencyCancel());
  EXPECT_EQ(terminal.started().back(), "/v2/refund?amount=200&method=card&transactionId=T7&owncheque=false");
}

// The amounts the platform passes are checked as they arrive; the one an emergency cancel refunds
// comes from the file, which may have been edited or damaged, and is checked before anything is sent.
TEST_F(SharedJournalTest, EmergencyCancelSendsNoRefundOfAJournalledAmountBelowOne) {
  writeFile(R"({"items":[{"key":"CARDT9","method":"card","tx":"T9","amount":0,"time":)" +
            std::to_string(env.nowSeconds()) + R"(,"reversed":0}]})");
  EXPECT_FALSE(first.emergencyCancel());
  EXPECT_EQ(first.lastError(), u"Сумма возврата должна быть больше нуля.");
  EXPECT_TRUE(terminal.started().empty());
}

// A payment is written to the operations file before it is sent; a cash desk whose files cannot
// be replaced sends nothing and says which folder it could not write.
TEST_F(SharedJournalTest, NothingIsSentWhenTheOperationsFileCannotBeWritten) {
  env.failReplaces = true;
  EXPECT_FALSE(first.payByCard(1500, outputs));
  EXPECT_TRUE(terminal.started().empty());
  EXPECT_EQ(first.lastError().rfind(u"Не удалось записать файл операций в папке «" + env.dataFolder() + u"»", 0), 0u)
      << wideToUtf8(first.lastError());
  env.failReplaces = false;
  EXPECT_TRUE(first.payByCard(1500, outputs));
  EXPECT_EQ(terminal.started().size(), 1u);
}

// The refusal names what the system said about the operations file, and says what to do about it;
// a reason it has no words for keeps the general advice.
TEST_F(SharedJournalTest, TheRefusalSaysWhyTheOperationsFileCouldNotBeWritten) {
  const std::u16string noSpace =
      u": на диске нет места. Операция не начата, деньги не списаны. Освободите место на диске и повторите.";
  const std::u16string noRights =
      u": нет права записи в эту папку. Операция не начата, деньги не списаны. Дайте пользователю, под которым "
      u"работает программа, право записи в эту папку и повторите.";
  const std::u16string inUse =
      u": файл занят другим процессом. Операция не начата, деньги не списаны. Подождите несколько секунд и "
      u"повторите.";
  const std::u16string general =
      u". Операция не начата, деньги не списаны. Проверьте права на эту папку и место на диске.";
  const struct {
    Status failure;
    std::u16string text;  // after the folder's name
  } cases[] = {
#ifdef _WIN32
      {Status::fromOsError(ERROR_DISK_FULL), noSpace},
      {Status::fromOsError(ERROR_ACCESS_DENIED), noRights},
      {Status::fromOsError(ERROR_SHARING_VIOLATION), inUse},
      {Status::fromOsError(ERROR_LOCK_VIOLATION), inUse},
      {Status::fromOsError(ERROR_CRC), general},
#else
      {Status::fromOsError(ENOSPC), noSpace},
      {Status::fromOsError(EACCES), noRights},
      {Status::fromOsError(EROFS), noRights},
      {Status::fromOsError(EIO), general},
#endif
      {Status(Status::Reason::InUse, 0), inUse},  // another window kept the file's lock past the wait
  };
  env.failReplaces = true;
  for (const auto& c : cases) {
    env.failure = c.failure;
    EXPECT_FALSE(first.payByCard(1500, outputs));
    EXPECT_EQ(first.lastError(), u"Не удалось записать файл операций в папке «" + env.dataFolder() + u"»" + c.text)
        << c.failure.osError();
  }
  EXPECT_TRUE(terminal.started().empty());
}

}  // namespace
}  // namespace tavenor
