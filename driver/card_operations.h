// The rules the card operations share: how a payment's method and transaction identifier become
// the reference number the platform keeps (and back), what a payment hands the platform, and when
// the last payment may still be cancelled in an emergency. Pure functions, no terminal traffic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/payment_journal.h"
#include "driver/pos_driver.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// The largest age, in seconds, of the last payment that an emergency cancel still reverses.
constexpr int64_t EmergencyWindowSec = 900;

// The method's reference prefix (payment_method.h; a method named otherwise takes "QR"), then the
// transaction identifier.
std::string makeReference(const std::string& method, const std::string& transactionId);

// The inverse of makeReference: the method of the first prefix (ALAQAN, CARD, QR, case-sensitive)
// that reference starts with and is longer than, and the rest as the transaction identifier.
// False when no prefix fits; the outputs are then unchanged.
bool parseReference(const std::string& reference, std::string& method, std::string& transactionId);

// The texts of a successful payment: the masked card number (or QR, ALAQAN, card when the terminal
// gave none), the operation identifier, the reference number (with its journal key) and the
// authorisation code.
void fillPaymentOutputs(const OperationResult& result, PaymentOutputs& outputs);

// Why a payment (the newest of this cash desk; null: none) cannot be cancelled in an emergency at
// calendar second now; empty when it can. A record dated in the future (the clock was set back) can.
std::u16string_view emergencyRefusal(const PaymentRecord* last, int64_t now);

}  // namespace tavenor
