#include "base/text.h"
#include "terminal/format_text.h"
#include "terminal/terminal_reply.h"

namespace tavenor {
namespace {

// Codes whose meaning the cashier needs in plain words; the terminal's own wording is dropped.
const char16_t* knownCodeText(int32_t statusCode) {
  switch (statusCode) {
    case 100:
      return u"У терминала нет интернета.";
    case 101:
      return u"Терминал не нашёл такую операцию.";
    case 104:
      return u"Терминал не нашёл транзакцию.";
    case 106:
      return u"Оплаты на терминале заблокированы.";
    case 107:
      return u"Предыдущая операция на терминале не завершена. Завершите её на терминале и повторите.";
    case 108:
      return u"Терминал не смог начать операцию.";
    default:
      return nullptr;
  }
}

}  // namespace

std::u16string terminalErrorText(const TerminalReply& reply) {
  if (!reply.connected && !reply.refusal.empty()) return reply.refusal;
  if (!reply.connected) return u"Нет связи с терминалом: " + reply.transportError + u".";
  if (reply.statusCode < 0) return formatText(u"Терминал вернул непонятный ответ (HTTP %u).", reply.httpStatus);
  if (const char16_t* known = knownCodeText(reply.statusCode)) return known;
  std::u16string own = utf8ToWide(reply.message.empty() ? reply.errorText : reply.message);
  if (own.empty()) return formatText(u"Терминал вернул ошибку %d.", reply.statusCode);
  // The terminal's text is appended as it is, not passed through the formatter, so that no
  // length limit or placeholder in it can change the sentence.
  return u"Терминал вернул ошибку: " + own + formatText(u" (код %d).", reply.statusCode);
}

bool TerminalReply::isSessionRejected() const {
  if (!connected) return false;
  if (containsNoCase(errorText, "Authorization failed") || containsNoCase(errorText, "Session expires")) return true;
  if (httpStatus == 403) return true;
  if (httpStatus == 401)
    return !containsNoCase(errorText, "Unsupported") && !containsNoCase(errorText, "unable to actualize");
  return false;
}

}  // namespace tavenor
