/*
 * Table-driven checks of the two readings of a TerminalReply: the sentence terminalErrorText gives
 * the cashier and the verdict of isSessionRejected. Rows build their replies in memory, so no
 * terminal or network takes part, and a new rule needs just a new row.
 */
#include <gtest/gtest.h>

#include "terminal/terminal_reply.h"

namespace tavenor {
namespace {

// Builds a reply that did arrive, leaving the fields not named here at their defaults. Mind the
// order of the two texts: errorText comes before message, so a row that wants message alone passes
// "" first.
TerminalReply answered(uint32_t http, int32_t statusCode, std::string errorText = "", std::string message = "") {
  TerminalReply reply;
  reply.connected = true;
  reply.httpStatus = http;
  reply.statusCode = statusCode;
  reply.errorText = std::move(errorText);
  reply.message = std::move(message);
  return reply;
}

// Rows follow the order of the checks in terminalErrorText: connection, negative status code,
// known code, then the terminal's own text. Code 100 keeps its fixed sentence although the reply
// carries two texts, 103 shows message winning over errorText, and 105 has neither, so the number
// stands alone.
TEST(TerminalErrorText, EveryKindOfFailedReply) {
  TerminalReply offline;
  offline.transportError = u"таймаут ответа";
  struct Case {
    TerminalReply reply;
    std::u16string text;
  } cases[] = {
      {offline, u"Нет связи с терминалом: таймаут ответа."},
      {answered(502, -1), u"Терминал вернул непонятный ответ (HTTP 502)."},
      {answered(200, 100, "x", "no internet"), u"У терминала нет интернета."},
      {answered(200, 101), u"Терминал не нашёл такую операцию."},
      {answered(200, 104), u"Терминал не нашёл транзакцию."},
      {answered(200, 106), u"Оплаты на терминале заблокированы."},
      {answered(200, 107), u"Предыдущая операция на терминале не завершена. Завершите её на терминале и повторите."},
      {answered(200, 108, "", "busy"), u"Терминал не смог начать операцию."},
      {answered(200, 102, "Bad thing"), u"Терминал вернул ошибку: Bad thing (код 102)."},
      {answered(200, 103, "error text", "сообщение"), u"Терминал вернул ошибку: сообщение (код 103)."},
      {answered(200, 105), u"Терминал вернул ошибку 105."},
      {answered(200, 0), u"Терминал вернул ошибку 0."},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalErrorText(c.reply), c.text);
}

// The word "unsupported" clears a 401 but not a 403, whose status decides by itself. A 401 with no
// text counts as rejected.
TEST(TerminalReplyTest, SessionRejection) {
  struct Case {
    TerminalReply reply;
    bool rejected;
  } cases[] = {
      {TerminalReply(), false},
      {answered(200, 1, "SESSION EXPIRES soon"), true},
      {answered(200, 1, "xx authorization FAILED"), true},
      {answered(200, 1, "", "Authorization failed"), false},  // message is never looked at
      {answered(401, -1, ""), true},
      {answered(401, 1, "unsupported request"), false},
      {answered(401, 1, "Unable to actualize"), false},
      {answered(403, 1, "unsupported"), true},
      {answered(500, -1, ""), false},
  };
  // The status and error text are streamed so that a failure names its row.
  for (const Case& c : cases)
    EXPECT_EQ(c.reply.isSessionRejected(), c.rejected) << c.reply.httpStatus << c.reply.errorText;
}

}  // namespace
}  // namespace tavenor
