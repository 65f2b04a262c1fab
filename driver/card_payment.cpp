#include <cmath>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "driver/card_operations.h"
#include "terminal/terminal_client.h"

namespace tavenor {

namespace {
// 2^63: from here on (and for infinity) a double no longer converts to a signed 64-bit amount.
constexpr double FirstUnrepresentableAmount = 9223372036854775808.0;
}  // namespace

bool PosDriver::checkAmount(double value, int64_t& amount) {
  if (value >= FirstUnrepresentableAmount) return fail(u"Сумма операции слишком велика.");
  if (!(value > 0)) return fail(u"Сумма операции должна быть больше нуля.");
  const double whole = std::round(value);  // halves away from zero
  if (std::fabs(value - whole) > 0.0001) return fail(u"Терминал принимает только целые суммы в тенге.");
  amount = static_cast<int64_t>(whole);
  return true;
}

bool PosDriver::payByCard(double value, PaymentOutputs& outputs) {
  clearError();
  int64_t amount = 0;
  if (!checkAmount(value, amount)) return false;
  env_.log(u"Вызов ОплатитьПлатежнойКартой: сумма=" + utf8ToWide(std::to_string(amount)));

  // A cashier whose last payment ended without a clear answer presses "pay" again: the terminal
  // is asked first whether that payment went through, and the cashier decides what becomes of it.
  TerminalClient& client = terminalClient();
  const Desk here = desk();
  std::u16string failure;
  switch (recovery_.beforePayment(client, here, amount, outputs, failure)) {
    case OperationRecovery::Decision::Refuse:
      return fail(failure);
    case OperationRecovery::Decision::Handed:
      return true;
    case OperationRecovery::Decision::Go:
      break;
  }
  LedgerEntry op;
  op.kind = OperationKind::Payment;
  op.amount = amount;
  OperationResult result;
  // The money has moved once the result is ok, so the payment succeeds even when the journal
  // cannot be written: the operations log keeps it until the journal can.
  if (!recovery_.run(client, here, op, result, outputs, failure)) return fail(failure);
  if (!result.ok()) return fail(result.error);
  return true;
}

}  // namespace tavenor
