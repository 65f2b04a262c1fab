/*
 * Chooses the cashier's Russian words for an exchange that brought no reply, from the HttpResult
 * alone. The outcome is looked at first, since it tells a request that never reached the terminal
 * from one left unanswered; only when it settles nothing does the kind of failure decide.
 */
#include "terminal/transport_texts.h"

#include "base/text.h"

namespace tavenor {
namespace {

std::u16string failureKindText(const HttpResult& result) {
  switch (result.failure) {
    case HttpFailure::None:
      // A result without a failure kind still gets words, so the cashier's sentence does not end
      // in nothing.
      return u"нет ответа";
    case HttpFailure::NameNotResolved:
      return u"адрес терминала не найден";
    case HttpFailure::CannotConnect:
      return u"нет соединения с терминалом";
    case HttpFailure::ConnectionBroken:
      return u"соединение прервано";
    case HttpFailure::SecureChannel:
      return u"ошибка защищённого соединения";
    case HttpFailure::ReplyTooLarge:
      return u"ответ терминала слишком велик";
    case HttpFailure::TimedOut:
      return u"таймаут ответа";
    case HttpFailure::Other:
      break;
  }
  // Other breaks out of the switch to get here, and so would a value the switch does not list, so
  // a text is returned in every case.
  return utf8ToWide("сетевая ошибка " + std::to_string(result.nativeCode.value));
}

}  // namespace

std::u16string transportFailureText(const HttpResult& result) {
  switch (result.outcome) {
    // A changed key can come with the failure SecureChannel. Testing the outcome first gives the
    // cashier the certificate text and not the general one about a secure connection.
    case HttpOutcome::KeyChanged:
      return u"сертификат терминала не совпадает с сохранённым";
    // The terminal never got the request: the cashier should look at the cable or the address,
    // not wait for the terminal.
    case HttpOutcome::TimedOutBeforeSend:
      return u"нет соединения с терминалом (таймаут)";
    case HttpOutcome::TimedOutAfterSend:
      return u"таймаут ответа";
    default:
      return failureKindText(result);
  }
}

std::u16string pinnedOverPlainHttpText(const std::u16string& sessionFile) {
  return u"Касса подключена к терминалу по HTTPS, а в адресе терминала указано http://. Ключи доступа по "
         u"незащищённому соединению не отправляются. Укажите адрес с https:// или без протокола; если "
         u"терминал действительно переведён на HTTP, удалите файл сеанса «" +
         sessionFile + u"» и подключите кассу к терминалу заново.";
}

}  // namespace tavenor
