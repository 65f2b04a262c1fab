// Payment amounts that choose how the operation ends, so that an integrator can rehearse every
// case from the platform alone, without the control interface or the page. README.md has the
// table. A queued outcome (control interface or page) still comes first; refunds are not affected.
#pragma once

#include "outcome.h"

namespace tavenor::emulator {

struct TestAmount {
  long long amount;
  const char* what;  // for the README and the state: what the amount rehearses
};

inline constexpr long long DeclineAmount = 4001;     // declined with a reason
inline constexpr long long CancelAmount = 4002;      // cancelled on the terminal
inline constexpr long long NoAnswerAmount = 4003;    // in progress until the driver's time-out
inline constexpr long long UnknownAmount = 4004;     // status unknown, then success at /v2/actualize
inline constexpr long long LostAnswerAmount = 4005;  // carried out, but the answer to /v2/payment is lost

inline constexpr const char* TestDeclineSubStatus = "InsufficientFunds";
inline constexpr const char* TestDeclineMessage = "Недостаточно средств на карте";

// The outcome a payment of `amount` takes when nothing is queued; false for an ordinary amount.
// `base` gives the in-progress time and the other defaults.
bool testAmountOutcome(long long amount, const Outcome& base, Outcome& outcome);

}  // namespace tavenor::emulator
