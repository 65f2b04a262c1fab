// How the customer paid, as the terminal names it. The terminal reports the method of a finished
// operation in chequeInfo.method and expects it back in a refund; the driver keeps it in its
// journal and builds reference numbers from it. This is the one place that knows the names.
//
// The terminal's own word is what the files store, so a method this driver does not know yet is
// kept as the terminal spelled it and treated as Other here.
#pragma once

#include <string>
#include <string_view>

namespace tavenor {

enum class PaymentMethod { Card, Qr, Alaqan, Other };

// "card", "qr" or "alaqan" exactly (the terminal's words are lower-case); any other text is Other.
PaymentMethod paymentMethodNamed(std::string_view name);

// The terminal's word for a known method; empty for Other.
std::string_view methodName(PaymentMethod method);

// The start of a reference number: "CARD", "QR" or "ALAQAN". Other takes the QR prefix, so that
// a reference is always built, and a refund by it goes back as QR.
std::string_view referencePrefix(PaymentMethod method);

// The method whose prefix reference starts with and is longer than (case-sensitive; no prefix is
// the start of another), with the prefix's length. Other and 0 when none fits.
PaymentMethod methodOfReference(std::string_view reference, size_t& prefixLength);

// The chequeInfo field that holds the transaction identifier when the reply has no transactionId:
// the retrieval reference number of a card payment, the order number of every other kind.
std::string_view transactionField(PaymentMethod method);

// What the platform shows as the card of a payment the terminal gave no masked number for: the
// word "card" for a card, otherwise the method upper-cased ("QR", "ALAQAN", or the terminal's own
// word for a method this driver does not know).
std::string methodCardText(std::string_view name);

}  // namespace tavenor
