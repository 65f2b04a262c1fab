// A peer behind an Env's HTTP exchange for unit tests: results built as a transport reports
// them, and a terminal that answers from a script and records every request.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/http.h"

namespace tavenor::testing_support {

inline HttpResult reply(const std::string& body, uint32_t status = 200, std::string serverKey = "") {
  HttpResult result;
  result.outcome = HttpOutcome::Completed;
  result.httpStatus = status;
  result.responseBody = body;
  result.serverKeySha256 = std::move(serverKey);
  return result;
}

// A failed exchange as a transport reports it: what became of the request and why.
inline HttpResult failure(HttpOutcome outcome, HttpFailure kind) {
  HttpResult result;
  result.outcome = outcome;
  result.failure = kind;
  return result;
}

inline HttpResult refused() { return failure(HttpOutcome::NotSent, HttpFailure::CannotConnect); }
inline HttpResult lateReply() { return failure(HttpOutcome::TimedOutAfterSend, HttpFailure::TimedOut); }
inline HttpResult broken() { return failure(HttpOutcome::LostAfterSend, HttpFailure::ConnectionBroken); }
inline HttpResult pinMismatch() { return failure(HttpOutcome::KeyChanged, HttpFailure::SecureChannel); }

// A terminal that answers from a queue of scripted results, then from handler (when set), then
// refuses; it records every request.
struct ScriptedTerminal {
  std::deque<HttpResult> queue;
  std::function<HttpResult(const HttpRequest&)> handler;
  std::vector<HttpRequest> requests;

  HttpResult exchange(const HttpRequest& request) {
    requests.push_back(request);
    if (!queue.empty()) {
      HttpResult next = queue.front();
      queue.pop_front();
      return next;
    }
    return handler ? handler(request) : refused();
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> list;
    for (const HttpRequest& request : requests) list.push_back(request.pathAndQuery);
    return list;
  }
};

}  // namespace tavenor::testing_support
