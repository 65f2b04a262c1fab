#include <cmath>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "driver/card_operations.h"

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
  DriverLog::write(u"Вызов ОплатитьПлатежнойКартой: сумма=" + utf8ToWide(std::to_string(amount)));

  const OperationResult result = terminalClient().requestPayment(amount);
  if (!result.ok) return fail(result.error);
  fillPaymentOutputs(result, outputs);

  // The platform keeps only the reference number; the journal keeps what a refund without an
  // amount and an emergency cancel need. A failed save loses nothing the next save will not
  // write, and the money has moved either way, so the payment still succeeds.
  journal_.load();
  PaymentRecord record;
  record.key = wideToUtf8(outputs.referenceNumber);
  record.method = result.method;
  record.tx = result.transactionId;
  record.amount = amount;
  record.time = nowSeconds();
  journal_.records.push_back(std::move(record));
  journal_.save();
  return true;
}

}  // namespace tavenor
