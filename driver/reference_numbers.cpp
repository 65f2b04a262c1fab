#include "base/text.h"
#include "driver/card_operations.h"
#include "terminal/payment_method.h"

namespace tavenor {

std::string makeReference(const std::string& method, const std::string& transactionId) {
  return std::string(referencePrefix(paymentMethodNamed(method))) + transactionId;
}

bool parseReference(const std::string& reference, std::string& method, std::string& transactionId) {
  size_t prefixLength = 0;
  const PaymentMethod found = methodOfReference(reference, prefixLength);
  if (found == PaymentMethod::Other) return false;
  method.assign(methodName(found));
  transactionId = reference.substr(prefixLength);
  return true;
}

void fillPaymentOutputs(const OperationResult& result, PaymentOutputs& outputs) {
  // The key is what the platform will hand back to refund: the text it was given, read as UTF-8.
  outputs.referenceKey = repairUtf8(makeReference(result.method, result.transactionId));
  outputs.referenceNumber = utf8ToWide(outputs.referenceKey);
  outputs.operationId = utf8ToWide(result.processId);
  outputs.authorizationCode = utf8ToWide(result.authorizationCode);
  // Without a masked number the cashier sees the method: QR, ALAQAN, or the word card.
  outputs.card = utf8ToWide(result.cardMask.empty() ? methodCardText(result.method) : result.cardMask);
}

}  // namespace tavenor
