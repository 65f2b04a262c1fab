// How an emulated card operation ends. Shared by the command line, the control interface and the
// terminal model.
#pragma once

#include <string>

namespace tavenor::emulator {

enum class OutcomeKind { Card, Qr, Alaqan, Decline, Cancel, Unknown, Manual };

struct Outcome {
  OutcomeKind kind = OutcomeKind::Card;
  // How long the operation shows in-progress statuses before it ends (not used by Manual, which
  // waits for the control interface).
  int delayMs = 300;
  // Decline: the subStatus and message of the "fail" answer; empty means the defaults below.
  std::string subStatus;
  std::string message;
  // Unknown: what /v2/actualize turns the operation into (one of Card..Cancel).
  OutcomeKind then = OutcomeKind::Card;
  // Variations a real terminal shows: no data.transactionId in the success answer, and the
  // method in capitals.
  bool noTransactionId = false;
  bool upperMethod = false;
};

inline constexpr const char* DefaultDeclineSubStatus = "Declined";
inline constexpr const char* DefaultDeclineMessage = "Операция отклонена банком";
inline constexpr const char* CancelledSubStatus = "ProcessCancelled";
inline constexpr const char* CancelledMessage = "Операция отменена";

// "card", "qr", "alaqan", "decline", "cancel", "unknown", "manual"; false for anything else.
bool parseOutcomeKind(const std::string& text, OutcomeKind& kind);
const char* outcomeKindName(OutcomeKind kind);
bool isSuccessKind(OutcomeKind kind);

}  // namespace tavenor::emulator
