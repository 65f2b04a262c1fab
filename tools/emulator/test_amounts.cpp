/*
 * Matches a payment amount against five reserved values, 4001 to 4005, and builds the outcome from
 * a copy of the caller's defaults with sub-status and message emptied.
 */
#include "test_amounts.h"

namespace tavenor::emulator {

bool testAmountOutcome(long long amount, const Outcome& base, Outcome& outcome) {
  Outcome chosen = base;
  chosen.subStatus.clear();
  chosen.message.clear();
  switch (amount) {
    case DeclineAmount:
      chosen.kind = OutcomeKind::Decline;
      chosen.subStatus = TestDeclineSubStatus;
      chosen.message = TestDeclineMessage;
      break;
    case CancelAmount:
      chosen.kind = OutcomeKind::Cancel;
      break;
    case NoAnswerAmount:
      chosen.kind = OutcomeKind::Manual;  // nobody presses anything on the terminal
      break;
    case UnknownAmount:
      chosen.kind = OutcomeKind::Unknown;
      chosen.then = OutcomeKind::Card;
      break;
    case LostAnswerAmount:
      chosen.kind = OutcomeKind::Card;  // the money moves; only the answer goes missing
      break;
    default:
      return false;
  }
  // Written only on a match, so an ordinary amount leaves the caller's outcome as it was.
  outcome = chosen;
  return true;
}

}  // namespace tavenor::emulator
