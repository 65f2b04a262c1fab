/*
 * Translates outcome kinds to and from their lower-case names through one table that both
 * directions search, and tells which kinds end in success.
 */
#include "outcome.h"

namespace tavenor::emulator {

namespace {
struct KindName {
  OutcomeKind kind;
  const char* name;
};
// A kind without an entry here is refused by parseOutcomeKind() and named "?" by
// outcomeKindName().
constexpr KindName KindNames[] = {
    {OutcomeKind::Card, "card"},       {OutcomeKind::Qr, "qr"},         {OutcomeKind::Alaqan, "alaqan"},
    {OutcomeKind::Decline, "decline"}, {OutcomeKind::Cancel, "cancel"}, {OutcomeKind::Unknown, "unknown"},
    {OutcomeKind::Manual, "manual"},
};
}  // namespace

// The match is exact, so "Card" fails; on failure kind keeps its old value.
bool parseOutcomeKind(const std::string& text, OutcomeKind& kind) {
  for (const KindName& entry : KindNames) {
    if (text == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

const char* outcomeKindName(OutcomeKind kind) {
  for (const KindName& entry : KindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

bool isSuccessKind(OutcomeKind kind) {
  return kind == OutcomeKind::Card || kind == OutcomeKind::Qr || kind == OutcomeKind::Alaqan;
}

}  // namespace tavenor::emulator
