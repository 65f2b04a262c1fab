#include "terminal/transport_texts.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace tavenor {
namespace {

TEST(TransportFailureText, OneTextPerOutcomeAndKind) {
  using O = HttpOutcome;
  using F = HttpFailure;
  using C = HttpCodeOrigin;
  struct Case {
    O outcome;
    F failure;
    HttpNativeCode code;
    const char* text;
  } cases[] = {
      // Time-outs are told apart by whether the terminal got the request, not by the code.
      {O::TimedOutAfterSend, F::TimedOut, {C::Curl, 28}, "таймаут ответа"},
      {O::TimedOutAfterSend, F::TimedOut, {}, "таймаут ответа"},
      {O::TimedOutBeforeSend, F::TimedOut, {C::Winsock, 10060}, "нет соединения с терминалом (таймаут)"},
      {O::TimedOutBeforeSend, F::TimedOut, {C::Curl, 28}, "нет соединения с терминалом (таймаут)"},
      {O::NotSent, F::NameNotResolved, {C::Curl, 6}, "адрес терминала не найден"},
      {O::NotSent, F::CannotConnect, {C::Curl, 7}, "нет соединения с терминалом"},
      {O::LostAfterSend, F::ConnectionBroken, {C::Winsock, 10054}, "соединение прервано"},
      {O::NotSent, F::SecureChannel, {C::WinHttp, 12175}, "ошибка защищённого соединения"},
      {O::LostAfterSend, F::ReplyTooLarge, {C::Curl, 23}, "ответ терминала слишком велик"},
      // A kind with no words of its own shows the system's number as the build has it.
      {O::LostAfterSend, F::Other, {C::WinHttp, 12019}, "сетевая ошибка 12019"},
      {O::NotSent, F::Other, {C::Curl, 61}, "сетевая ошибка 61"},
      {O::NotSent, F::Other, {C::WinHttp, 4294967295ul}, "сетевая ошибка 4294967295"},
      {O::KeyChanged, F::SecureChannel, {}, "сертификат терминала не совпадает с сохранённым"},
      {O::NotSent, F::None, {}, "нет ответа"},  // a stand-in that says nothing
  };
  for (const Case& c : cases) {
    HttpResult result;
    result.outcome = c.outcome;
    result.failure = c.failure;
    result.nativeCode = c.code;
    EXPECT_EQ(wideToUtf8(transportFailureText(result)), c.text) << nativeCodeText(c.code);
  }
}

}  // namespace
}  // namespace tavenor
