// Faults queued through the control interface, matched against API calls by path and by call
// number. Thread-safe: one mutex guards the plan.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavenor::emulator {

enum class FaultKind {
  Delay,         // answer normally after delayMs
  Close,         // close the connection without any answer
  Reset,         // send the headers and part of the body, then reset the connection
  NonJson,       // answer `body` (an HTML page by default) with HTTP `httpStatus` (500)
  Big,           // answer a 5 MiB body
  Redirect,      // answer HTTP 302 to `location`
  Error,         // answer the envelope with `statusCode`, `errorText` and data.message
  Unauthorized,  // answer HTTP 401 with `errorText` (empty by default)
};

bool parseFaultKind(const std::string& text, FaultKind& kind);
const char* faultKindName(FaultKind kind);

struct Fault {
  FaultKind kind = FaultKind::Close;
  std::string path;      // an API path such as "/v2/status", or "*" for every API path
  int delayMs = 0;       // waited before the fault (for Delay: before the normal answer)
  int httpStatus = 0;    // 0: the kind's own default
  std::string body;      // NonJson
  int statusCode = 108;  // Error, Unauthorized (there 401 unless given)
  bool statusCodeGiven = false;
  std::string errorText;    // Error, Unauthorized
  std::string message;      // Error, Unauthorized: data.message
  std::string location;     // Redirect; empty: the emulator's own root
  bool apply = false;       // also carry the request out (a payment starts, but its answer is lost)
  long long firstCall = 0;  // absolute call numbers on `path` that the fault covers
  long long lastCall = 0;
};

class FaultPlan {
 public:
  // Queues `fault` for `count` calls starting with the `call`-th call of its path from now
  // (1 = the next one).
  void add(Fault fault, long long call, long long count);
  // Counts one call of `path` and returns the fault that covers it, if any (the earliest
  // queued one when several do).
  std::optional<Fault> nextCall(const std::string& path);
  void clear();
  // The pending faults and the call counters as JSON.
  std::string json() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, long long> calls_;
  std::vector<Fault> faults_;
};

}  // namespace tavenor::emulator
