/*
 * Keeps answered requests in a bounded queue and renders them as JSON, with one mutex held through
 * each method so that numbering, storage and output agree.
 */
#include "request_log.h"

#include "json_writer.h"

namespace tavenor::emulator {

long long RequestLog::add(LoggedRequest entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry.seq = nextSeq_++;
  entries_.push_back(std::move(entry));
  // Dropping the oldest entry leaves nextSeq_ alone: after 10001 additions seq 1 is gone and 2 to
  // 10001 remain.
  if (entries_.size() > MaxEntries) entries_.pop_front();
  return entries_.back().seq;
}

std::string RequestLog::json(long long since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonWriter json;
  json.beginObject().key("requests").beginArray();
  for (const LoggedRequest& entry : entries_) {
    if (entry.seq <= since) continue;
    json.beginObject().num("seq", entry.seq).str("time", entry.time);
    json.str("method", entry.method).str("path", entry.path).str("query", entry.query);
    json.key("headers").beginObject();
    for (const auto& [name, value] : entry.headers) json.str(name, value);
    json.endObject();
    json.num("httpStatus", entry.httpStatus).num("statusCode", entry.statusCode);
    json.str("fault", entry.fault).endObject();
  }
  json.endArray().endObject();
  return json.text();
}

long long RequestLog::lastSeq() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextSeq_ - 1;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  // The next entry is 1 again, so a reader still passing an old, higher since would miss it.
  nextSeq_ = 1;
}

}  // namespace tavenor::emulator
