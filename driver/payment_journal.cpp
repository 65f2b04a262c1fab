#include "driver/payment_journal.h"

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace tavenor {
namespace {

void appendRecordText(std::string& out, const PaymentRecord& record) {
  out += "{\"key\":\"";
  out += jsonEscape(record.key);
  out += "\",\"method\":\"";
  out += jsonEscape(record.method);
  out += "\",\"tx\":\"";
  out += jsonEscape(record.tx);
  out += "\",\"amount\":";
  out += std::to_string(record.amount);
  out += ",\"time\":";
  out += std::to_string(record.time);
  out += ",\"reversed\":";
  out += record.reversed ? '1' : '0';
  out += '}';
}

std::string journalText(const std::vector<PaymentRecord>& records) {
  std::string text = "{\"items\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) text += ',';
    appendRecordText(text, records[i]);
  }
  text += "]}";
  return text;
}

// False when the text is not JSON at all; a document without an "items" array holds no records.
bool parseRecords(std::string_view text, std::vector<PaymentRecord>& out) {
  if (text.size() > PaymentJournal::MaxFileBytes) return false;
  JsonValue document;
  if (!parseJson(text, document)) return false;
  const JsonValue& items = document.member("items");
  if (items.kind != JsonValue::Array) return true;
  for (const JsonValue& item : items.elements) {
    PaymentRecord record;
    record.key = item.member("key").asText("");
    if (record.key.empty()) continue;
    record.method = item.member("method").asText("");
    record.tx = item.member("tx").asText("");
    record.amount = item.member("amount").asInt(0);
    record.time = item.member("time").asInt(0);
    record.reversed = item.member("reversed").asInt(0) != 0;
    record.stored = true;
    out.push_back(std::move(record));
  }
  return true;
}

void trimOldest(std::vector<PaymentRecord>& records) {
  if (records.size() > PaymentJournal::MaxRecords)
    records.erase(records.begin(), records.end() - PaymentJournal::MaxRecords);
}

// One payment seen by two journals: the reference alone may repeat (a terminal may reuse a
// transaction identifier), the moment and the amount with it do not.
bool sameOperation(const PaymentRecord& a, const PaymentRecord& b) {
  return a.key == b.key && a.tx == b.tx && a.time == b.time && a.amount == b.amount;
}

// What to write when the file holds onFile: the file's records in its order, then ours that it
// has never seen.
std::vector<PaymentRecord> mergeWithFile(const std::vector<PaymentRecord>& mine, std::vector<PaymentRecord> onFile) {
  std::vector<PaymentRecord> merged = std::move(onFile);
  const size_t fileCount = merged.size();
  for (const PaymentRecord& ours : mine) {
    bool known = false;
    for (size_t i = 0; i < fileCount; ++i) {
      if (!sameOperation(ours, merged[i])) continue;
      merged[i].reversed = merged[i].reversed || ours.reversed;
      known = true;
    }
    // A record we loaded that the file no longer holds was trimmed by another journal.
    if (!known && !ours.stored) merged.push_back(ours);
  }
  trimOldest(merged);
  return merged;
}

}  // namespace

void PaymentJournal::keepAside(const std::string& bytes) {
  const std::u16string aside = filePath() + u".damaged-" + utf8ToWide(std::to_string(env_.nowSeconds()));
  if (env_.writeFile(aside, bytes))
    env_.log(u"Журнал оплат " + filePath() + u" повреждён и не прочитан; он сохранён как " + aside);
  else
    env_.log(u"Журнал оплат " + filePath() + u" повреждён и не прочитан; сохранить его копию не удалось");
}

void PaymentJournal::load() {
  if (loaded) return;
  // Set first: a file that cannot be read now is not tried again by this journal.
  loaded = true;
  std::string text;
  if (!env_.readWholeFile(filePath(), text)) return;
  std::vector<PaymentRecord> read;
  if (!parseRecords(text, read)) {
    keepAside(text);
    return;
  }
  records.insert(records.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

void PaymentJournal::refresh() {
  if (!loaded) return load();
  std::string text;
  std::vector<PaymentRecord> onFile;
  if (!env_.readWholeFile(filePath(), text) || !parseRecords(text, onFile)) return;
  records = mergeWithFile(records, std::move(onFile));
}

bool PaymentJournal::save(bool flush) {
  trimOldest(records);
  std::string damaged;
  const FileUpdate update = [this, &damaged](const std::string* current) {
    std::vector<PaymentRecord> onFile;
    damaged.clear();
    if (current == nullptr) return journalText(records);
    if (!parseRecords(*current, onFile)) {
      damaged = *current;
      return journalText(records);
    }
    return journalText(mergeWithFile(records, std::move(onFile)));
  };
  // A damaged file is kept before it is replaced; the check is repeated under the lock.
  std::string current;
  std::vector<PaymentRecord> probe;
  if (env_.readWholeFile(filePath(), current) && !parseRecords(current, probe)) keepAside(current);
  const bool saved = (flush ? env_.updateFile(filePath(), update) : env_.updateFileUnflushed(filePath(), update)).ok();
  if (saved)
    for (PaymentRecord& record : records) record.stored = true;
  return saved;
}

PaymentRecord* PaymentJournal::findByKey(std::string_view reference) {
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->key == reference) return &*it;
  return nullptr;
}

}  // namespace tavenor
