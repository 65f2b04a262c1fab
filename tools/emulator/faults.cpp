/*
 * Decides for each counted API call whether a queued fault applies to it. add() turns a call
 * number relative to now into an absolute range on the counter of the fault's path; nextCall()
 * advances the counters, picks the first queued match and drops faults whose range is over.
 * Counters and queue change under one lock, so concurrent calls get distinct numbers.
 */
#include "faults.h"

#include "json_writer.h"

#include <algorithm>

namespace tavenor::emulator {

namespace {
struct KindName {
  FaultKind kind;
  const char* name;
};
// Used in both directions. A kind without an entry here cannot be parsed and is shown as "?".
constexpr KindName KindNames[] = {
    {FaultKind::Delay, "delay"}, {FaultKind::Close, "close"},
    {FaultKind::Reset, "reset"}, {FaultKind::NonJson, "nonjson"},
    {FaultKind::Big, "big"},     {FaultKind::Redirect, "redirect"},
    {FaultKind::Error, "error"}, {FaultKind::Unauthorized, "unauthorized"},
};
constexpr const char* AnyPath = "*";
}  // namespace

bool parseFaultKind(const std::string& text, FaultKind& kind) {
  for (const KindName& entry : KindNames) {
    if (text == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

const char* faultKindName(FaultKind kind) {
  for (const KindName& entry : KindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "?";
}

void FaultPlan::add(Fault fault, long long call, long long count) {
  std::lock_guard<std::mutex> lock(mutex_);
  long long done = calls_[fault.path];
  // With 3 calls done, call 2 and count 2 cover calls 5 to 6. Values below 1 are taken as 1.
  fault.firstCall = done + std::max(call, 1LL);
  fault.lastCall = fault.firstCall + std::max(count, 1LL) - 1;
  faults_.push_back(fault);
}

std::optional<Fault> FaultPlan::nextCall(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  long long thisPath = ++calls_[path];
  long long any = ++calls_[AnyPath];
  std::optional<Fault> found;
  for (const Fault& fault : faults_) {
    // 0 matches no fault, since firstCall is at least 1.
    long long number = fault.path == AnyPath ? any : fault.path == path ? thisPath : 0;
    if (number >= fault.firstCall && number <= fault.lastCall) {
      found = fault;
      break;
    }
  }
  // Forget faults whose calls have all gone by.
  faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                               [this](const Fault& fault) { return calls_[fault.path] >= fault.lastCall; }),
                faults_.end());
  return found;
}

void FaultPlan::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  // Numbering starts again at 1 for each path.
  calls_.clear();
}

std::string FaultPlan::json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.beginObject().key("faults").beginArray();
  for (const Fault& fault : faults_) {
    json.beginObject().str("path", fault.path).str("kind", faultKindName(fault.kind));
    json.num("firstCall", fault.firstCall).num("lastCall", fault.lastCall);
    json.num("delayMs", fault.delayMs).boolean("apply", fault.apply).endObject();
  }
  json.endArray().key("calls").beginObject();
  for (const auto& [path, count] : calls_) json.num(path, count);
  json.endObject().endObject();
  return json.text();
}

}  // namespace tavenor::emulator
