/*
 * Translates between payment methods, the terminal's words for them and reference number prefixes,
 * all from one table searched in both directions. Other has no row, so each function settles for
 * itself what an unlisted method gives.
 */
#include "terminal/payment_method.h"

#include "base/text.h"

namespace tavenor {
namespace {

struct MethodRow {
  PaymentMethod method;
  std::string_view name;
  std::string_view prefix;
};

// ALAQAN before the others only for clarity: no prefix is the start of another.
constexpr MethodRow Methods[] = {
    {PaymentMethod::Alaqan, "alaqan", "ALAQAN"},
    {PaymentMethod::Card, "card", "CARD"},
    {PaymentMethod::Qr, "qr", "QR"},
};

// Null for a method without a row, which is the case for Other.
const MethodRow* rowOf(PaymentMethod method) {
  for (const MethodRow& row : Methods)
    if (row.method == method) return &row;
  return nullptr;
}

}  // namespace

PaymentMethod paymentMethodNamed(std::string_view name) {
  for (const MethodRow& row : Methods)
    if (row.name == name) return row.method;
  return PaymentMethod::Other;
}

std::string_view methodName(PaymentMethod method) {
  const MethodRow* row = rowOf(method);
  return row ? row->name : std::string_view();
}

std::string_view referencePrefix(PaymentMethod method) {
  // Other is looked up as QR, so a row is found and the pointer is used unchecked. A new method
  // therefore needs its row in the table.
  const MethodRow* row = rowOf(method == PaymentMethod::Other ? PaymentMethod::Qr : method);
  return row->prefix;
}

PaymentMethod methodOfReference(std::string_view reference, size_t& prefixLength) {
  for (const MethodRow& row : Methods) {
    // Something must follow the prefix: "QR7" gives Qr and 2, a bare "QR" gives Other and 0.
    if (reference.size() > row.prefix.size() && reference.compare(0, row.prefix.size(), row.prefix) == 0) {
      prefixLength = row.prefix.size();
      return row.method;
    }
  }
  prefixLength = 0;
  return PaymentMethod::Other;
}

std::string_view transactionField(PaymentMethod method) {
  return method == PaymentMethod::Card ? "rrn" : "orderNumber";
}

std::string methodCardText(std::string_view name) {
  const std::string lowered = toLowerAscii(name);
  return paymentMethodNamed(lowered) == PaymentMethod::Card ? lowered : toUpperAscii(name);
}

}  // namespace tavenor
