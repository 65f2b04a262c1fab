// The API requests the emulator has answered, for tests and integrators to read back through the
// control interface. Thread-safe; keeps the latest MaxEntries requests.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavenor::emulator {

struct LoggedRequest {
  long long seq = 0;  // assigned by add(), counting from 1 since start or clear()
  std::string time;   // local time "YYYY-MM-DD HH:MM:SS.mmm"
  std::string method;
  std::string path;
  std::string query;  // as sent, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  int httpStatus = 0;  // 0 when no answer was sent
  int statusCode = 0;  // of the JSON envelope; -1 when the answer had none
  std::string fault;   // the injected fault, empty when none
};

class RequestLog {
 public:
  static constexpr size_t MaxEntries = 10000;

  // Stores the entry and returns its sequence number.
  long long add(LoggedRequest entry);
  // {"requests":[...]} with the entries whose seq is above `since`.
  std::string json(long long since) const;
  // The seq of the latest entry (0 when none since the start or clear()), so that a reader can
  // tell cheaply whether anything is new, and that a clear() happened when it goes down.
  long long lastSeq() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<LoggedRequest> entries_;
  long long nextSeq_ = 1;
};

}  // namespace tavenor::emulator
