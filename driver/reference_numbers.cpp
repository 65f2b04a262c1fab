#include "base/text.h"
#include "driver/card_operations.h"

namespace tavenor {

namespace {

struct ReferencePrefix {
  std::string_view prefix;
  std::string_view method;
};

// ALAQAN before the others only for clarity: no prefix is the start of another.
constexpr ReferencePrefix ReferencePrefixes[] = {
    {"ALAQAN", "alaqan"},
    {"CARD", "card"},
    {"QR", "qr"},
};

std::u16string toUpperAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

std::string makeReference(const std::string& method, const std::string& transactionId) {
  const char* prefix = method == "card" ? "CARD" : method == "alaqan" ? "ALAQAN" : "QR";
  return prefix + transactionId;
}

bool parseReference(const std::string& reference, std::string& method, std::string& transactionId) {
  for (const ReferencePrefix& row : ReferencePrefixes) {
    if (reference.size() > row.prefix.size() && reference.compare(0, row.prefix.size(), row.prefix) == 0) {
      method.assign(row.method);
      transactionId = reference.substr(row.prefix.size());
      return true;
    }
  }
  return false;
}

void fillPaymentOutputs(const OperationResult& result, PaymentOutputs& outputs) {
  outputs.referenceNumber = utf8ToWide(makeReference(result.method, result.transactionId));
  outputs.operationId = utf8ToWide(result.processId);
  outputs.authorizationCode = utf8ToWide(result.authorizationCode);
  if (!result.cardMask.empty()) {
    outputs.card = utf8ToWide(result.cardMask);
    return;
  }
  // Without a masked number the cashier sees the method: QR, ALAQAN, or the word card.
  const std::u16string method = toLowerAscii(utf8ToWide(result.method));
  outputs.card = method == u"card" ? method : toUpperAscii(method);
}

}  // namespace tavenor
