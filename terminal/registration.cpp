// Keeping a session: reuse while fresh, renew through /v2/revoke, register anew through
// /v2/register (which waits for the cashier to allow the cash desk on the terminal).
#include "base/text.h"
#include "terminal/terminal_client.h"

namespace tavenor {
namespace {

// Renew a little before the terminal would refuse the token.
constexpr int64_t FreshMarginSec = 300;

}  // namespace

bool TerminalClient::adoptRenewedSession(const std::string& stale) {
  TerminalSession file;
  if (!readSessionFile(file) || file.access.empty()) return false;
  if (file.access == stale || (stale.empty() && file.access == session_.access)) return false;
  if (file.expires - env_.nowSeconds() <= FreshMarginSec) return false;
  session_.access = file.access;
  session_.refresh = file.refresh;
  session_.expires = file.expires;
  if (!file.terminalId.empty()) session_.terminalId = file.terminalId;
  env_.log(u"Сеанс уже обновлён другим процессом этой кассы: используем его ключи");
  return true;
}

bool TerminalClient::tokensKept(std::u16string& failureMessage) {
  if (tokensSaved_) return true;
  failureMessage = unsavedTokensText();
  env_.log(failureMessage);
  return false;
}

bool TerminalClient::ensureSession(bool force, std::u16string& failureMessage) {
  // Tokens that only this process holds are written before anything else is done with them.
  if (!tokensSaved_) {
    tokensSaved_ = saveSession();
    if (!tokensSaved_) return tokensKept(failureMessage);
    env_.log(u"Ключ доступа сохранён в файле сеанса " + sessionFilePath());
  }
  if (!force && !session_.access.empty() && session_.expires - env_.nowSeconds() > FreshMarginSec) return true;
  const std::string stale = force ? session_.access : std::string();
  // The other process may be waiting for the cashier to allow a registration: wait as long.
  const unsigned waitMs = static_cast<unsigned>(settings_.registerTimeoutSec + settings_.requestTimeoutSec) * 1000u;
  std::unique_ptr<FileLock> renewal;
  if (!env_.lockFile(sessionFilePath() + u".lock", waitMs, renewal)) env_.log(u"Блокировка файла сеанса не получена, обновляем сеанс без неё");
  if (adoptRenewedSession(stale)) return true;
  if (force) {
    session_.access.clear();
    session_.expires = 0;
  }
  const std::string nameQuery = "name=" + percentEncode(effectiveCashName());
  if (!session_.refresh.empty()) {
    env_.log(u"Обновление сеанса (revoke)");
    TerminalReply reply;
    if (!sendRequest("/v2/revoke", nameQuery + "&refreshToken=" + percentEncode(session_.refresh), false,
                     requestTimeoutMs(), reply)) {
      failureMessage = terminalErrorText(reply);
      return false;
    }
    if (reply.statusCode == 0 && applyTokens(reply.body.member("data"))) return tokensKept(failureMessage);
    env_.log(u"revoke не принят, пробуем регистрацию заново");
    // In memory only: the file keeps the last tokens written until new ones arrive.
    session_.access.clear();
    session_.refresh.clear();
    session_.expires = 0;
  }
  return registerCash(failureMessage);
}

bool TerminalClient::registerCash(std::u16string& failureMessage) {
  TerminalReply reply;
  const std::string name = effectiveCashName();
  if (const Status writable = sessionFileWritable(); !writable) {
    failureMessage = unwritableFolderText(writable);
    env_.log(failureMessage);
    return false;
  }
  // The terminal holds its answer until someone allows the cash desk on its screen: say so, or a
  // long silence in the log reads like a hung driver.
  env_.log(formatText(u"Регистрация кассы (register) «%S»: ждём до %d с, пока на экране терминала нажмут «Разрешить»",
                      name, settings_.registerTimeoutSec));
  if (!sendRequest("/v2/register", "name=" + percentEncode(name), false, settings_.registerTimeoutSec * 1000, reply)) {
    failureMessage = reply.timedOutAfterSend
                         ? u"Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите."
                         : terminalErrorText(reply);
    return false;
  }
  if (reply.statusCode == 0 && applyTokens(reply.body.member("data"))) return tokensKept(failureMessage);
  if (reply.statusCode == 105 && containsNoCase(reply.message, "already")) {
    failureMessage = u"Терминал считает кассу «" + utf8ToWide(name) +
                     u"» уже подключённой, а ключ доступа на этом компьютере утерян. Отключите её в панели "
                     u"администратора терминала либо задайте другое имя кассы в настройках драйвера.";
    return false;
  }
  failureMessage = terminalErrorText(reply);
  return false;
}

bool TerminalClient::sendAuthorized(const std::string& path, const std::string& query, int32_t receiveTimeoutMs,
                                    TerminalReply& reply, std::u16string& failureMessage) {
  if (!ensureSession(false, failureMessage)) return false;
  // Polls are logged by the polling loop, one line each.
  if (path != "/v2/status") env_.log(utf8ToWide("-> " + (query.empty() ? path : path + "?" + query)));
  if (!sendAuthorizedOnce(path, query, receiveTimeoutMs, reply, failureMessage)) return false;
  if (!reply.isSessionRejected()) return true;
  env_.log(u"Сеанс отвергнут, обновляем");
  if (!ensureSession(true, failureMessage)) return false;
  return sendAuthorizedOnce(path, query, receiveTimeoutMs, reply, failureMessage);
}

bool TerminalClient::sendAuthorizedOnce(const std::string& path, const std::string& query, int32_t receiveTimeoutMs,
                                        TerminalReply& reply, std::u16string& failureMessage) {
  if (sendRequest(path, query, true, receiveTimeoutMs, reply)) return true;
  failureMessage = terminalErrorText(reply);
  return false;
}

}  // namespace tavenor
