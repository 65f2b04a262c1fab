/*
 * Keeps the driver's operations in a text log with one JSON object per line, where a change
 * appends the whole entry again and the last line with a given seq wins. Writers go through
 * update, which takes the file lock, reads the log, applies the caller's change, appends the new
 * lines and rewrites the file once it has grown too large. Readers take no lock unless they find
 * the file damaged; then it is moved aside and a marker in the new log records that. A cache of
 * the last text read spares parsing old lines again.
 */
#include "driver/operation_ledger.h"

#include <algorithm>
#include <cstdio>

#include "base/data_layout.h"
#include "base/json.h"
#include "base/text.h"

namespace tavenor {
namespace {

struct StateName {
  EntryState state;
  const char* name;
};

// These words are the file format. Renaming one makes the entries already written with it read
// back as uncertain.
constexpr StateName StateNames[] = {
    {EntryState::Begun, "begun"},         {EntryState::Started, "started"},   {EntryState::Uncertain, "uncertain"},
    {EntryState::Succeeded, "succeeded"}, {EntryState::Handed, "handed"},     {EntryState::Found, "found"},
    {EntryState::Announced, "announced"}, {EntryState::Failed, "failed"},
    {EntryState::GivenUp, "givenup"},
};

// An unknown word reads as the state that keeps the entry asked about: never as an end.
EntryState stateNamed(const std::string& name) {
  for (const StateName& known : StateNames)
    if (name == known.name) return known.state;
  return EntryState::Uncertain;
}

void addText(std::string& out, const char* name, const std::string& value) {
  out += '"';
  out += name;
  out += "\":\"";
  // The one-line-per-entry format relies on this escaping: a raw line break inside a value would
  // split the entry into two unreadable lines.
  out += jsonEscape(value);
  out += "\",";
}

void addNumber(std::string& out, const char* name, int64_t value) {
  out += '"';
  out += name;
  out += "\":";
  out += std::to_string(value);
  out += ',';
}

// Members end with a comma; the last one is replaced by the closing brace.
void closeObject(std::string& out) {
  if (!out.empty() && out.back() == ',') out.pop_back();
  out += '}';
}

// The defaults here restore what format leaves out when it is empty, zero or false, so the two
// functions must change together. Any kind other than refund reads as a payment, and a missing
// state reads as uncertain.
LedgerEntry readEntry(const JsonValue& item) {
  LedgerEntry entry;
  entry.seq = item.member("seq").asInt(0);
  entry.kind = item.member("kind").asText("") == "refund" ? OperationKind::Refund : OperationKind::Payment;
  entry.state = stateNamed(item.member("state").asText(""));
  entry.amount = item.member("amount").asInt(0);
  entry.method = item.member("method").asText("");
  entry.tx = item.member("tx").asText("");
  entry.reference = item.member("reference").asText("");
  entry.processId = item.member("processId").asText("");
  entry.time = item.member("time").asInt(0);
  entry.localTime = item.member("local").asText("");
  entry.desk = Desk{item.member("terminal").asText(""), item.member("cashName").asText("")};
  entry.owner = item.member("owner").asText("");
  entry.announcedTo = item.member("announcedTo").asText("");
  entry.refunded = item.member("refunded").asInt(0);
  entry.asks = static_cast<int32_t>(item.member("asks").asInt(0));
  entry.announcements = static_cast<int32_t>(item.member("announcements").asInt(0));
  entry.warned = item.member("warned").asInt(0) != 0;
  entry.warnedTo = item.member("warnedTo").asText("");
  entry.ambiguous = item.member("ambiguous").asInt(0) != 0;
  entry.journalled = item.member("journalled").asInt(0) != 0;
  entry.card = item.member("card").asText("");
  entry.authorizationCode = item.member("authorizationCode").asText("");
  return entry;
}

// Replaces the entry with the same seq or inserts a new one, which keeps the list sorted by seq
// and free of duplicates. Replaying the lines in file order therefore leaves the latest version of
// each entry.
void putEntry(LedgerState& state, LedgerEntry entry) {
  state.lastSeq = std::max(state.lastSeq, entry.seq);
  if (LedgerEntry* known = state.find(entry.seq)) {
    *known = std::move(entry);
    return;
  }
  // Lines come in seq order nearly always; a late one is put in its place.
  auto at = std::upper_bound(state.entries.begin(), state.entries.end(), entry.seq,
                             [](int64_t seq, const LedgerEntry& e) { return seq < e.seq; });
  state.entries.insert(at, std::move(entry));
}

// Succeeded, Found and Announced count as unfinished, so compact keeps such entries however old
// they are.
bool finished(EntryState state) {
  return state == EntryState::Handed || state == EntryState::Failed || state == EntryState::GivenUp;
}

// The file of the earlier version: a list of pending operations and notes on journalled payments.
void importOld(const JsonValue& document, LedgerState& state) {
  for (const JsonValue& item : document.member("pending").elements) {
    LedgerEntry entry = readEntry(item);
    entry.state = EntryState::Uncertain;  // its owner, whoever it was, is not following it any more
    entry.owner.clear();
    putEntry(state, std::move(entry));
  }
  for (const JsonValue& item : document.member("notes").elements) {
    LedgerEntry entry = readEntry(item);
    entry.kind = OperationKind::Payment;
    entry.reference = item.member("key").asText("");
    const bool unclaimed = item.member("unclaimed").asInt(0) != 0;
    entry.state = unclaimed ? EntryState::Found : EntryState::Handed;
    entry.journalled = true;
    // An entry without a reference could not be looked up again, because findPayment does not
    // match an empty one.
    if (entry.reference.empty()) continue;
    putEntry(state, std::move(entry));
  }
}

}  // namespace

const char* stateName(EntryState state) {
  for (const StateName& known : StateNames)
    if (state == known.state) return known.name;
  return "uncertain";
}

// The pointer leads into the list itself, so a caller can edit the entry in place, but the edit
// reaches the file only if update is also given the entry among the changed ones.
LedgerEntry* LedgerState::find(int64_t seq) {
  for (LedgerEntry& entry : entries)
    if (entry.seq == seq) return &entry;
  return nullptr;
}

// Searches from the newest entry back, so that among equal matches the latest is returned. All
// three values must agree, and an empty reference matches nothing.
LedgerEntry* LedgerState::findPayment(const std::string& reference, const std::string& tx, int64_t time) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->kind == OperationKind::Payment && it->reference == reference && it->tx == tx && it->time == time &&
        !it->reference.empty())
      return &*it;
  return nullptr;
}

std::string OperationLedger::format(const LedgerEntry& entry) {
  std::string out = "{";
  addNumber(out, "seq", entry.seq);
  addText(out, "kind", entry.kind == OperationKind::Refund ? "refund" : "payment");
  addText(out, "state", stateName(entry.state));
  addNumber(out, "amount", entry.amount);
  addText(out, "method", entry.method);
  addText(out, "tx", entry.tx);
  addText(out, "reference", entry.reference);
  addText(out, "processId", entry.processId);
  addNumber(out, "time", entry.time);
  addText(out, "local", entry.localTime);
  addText(out, "terminal", entry.desk.terminal);
  addText(out, "cashName", entry.desk.cashName);
  addText(out, "owner", entry.owner);
  if (!entry.announcedTo.empty()) addText(out, "announcedTo", entry.announcedTo);
  if (entry.refunded != 0) addNumber(out, "refunded", entry.refunded);
  if (entry.asks != 0) addNumber(out, "asks", entry.asks);
  if (entry.announcements != 0) addNumber(out, "announcements", entry.announcements);
  if (entry.warned) addNumber(out, "warned", 1);
  if (!entry.warnedTo.empty()) addText(out, "warnedTo", entry.warnedTo);
  if (entry.ambiguous) addNumber(out, "ambiguous", 1);
  if (entry.journalled) addNumber(out, "journalled", 1);
  if (!entry.card.empty()) addText(out, "card", entry.card);
  if (!entry.authorizationCode.empty()) addText(out, "authorizationCode", entry.authorizationCode);
  closeObject(out);
  return out;
}

// The damaged member is what tells a marker from an entry when the line is read back.
std::string OperationLedger::format(const DamageMarker& marker) {
  std::string out = "{";
  addText(out, "damaged", marker.movedTo);
  addNumber(out, "time", marker.time);
  addNumber(out, "told", marker.told ? 1 : 0);
  closeObject(out);
  return out;
}

bool OperationLedger::parseLine(const std::string& line, LedgerState& state) {
  JsonValue item;
  if (!parseJson(line, item) || item.kind != JsonValue::Object) return false;
  if (item.member("damaged").kind == JsonValue::String) {
    DamageMarker marker{item.member("damaged").asText(""), item.member("time").asInt(0),
                        item.member("told").asInt(0) != 0};
    // The file name identifies a marker, so a later line for the same file, written when told
    // changes, replaces the earlier one instead of adding a second.
    for (DamageMarker& known : state.damage)
      if (known.movedTo == marker.movedTo) {
        known = marker;
        return true;
      }
    state.damage.push_back(marker);
    return true;
  }
  // Numbers start at 1; zero stands for an entry that update has not numbered yet, so a line with
  // it is no valid entry.
  if (item.member("seq").asInt(0) <= 0) return false;
  putEntry(state, readEntry(item));
  return true;
}

// Reads the whole text from scratch, without touching the cache.
bool OperationLedger::parse(const std::string& text, LedgerState& state) {
  state = LedgerState();
  size_t readable = 0, unreadable = 0;
  return parseFrom(text, 0, state, readable, unreadable);
}

// Adds the lines from begin on to whatever state and counts the caller passes in, so a cached
// prefix can be continued. False means the file is damaged or larger than MaxFileBytes. An empty
// file is good: nothing readable, but nothing unreadable or torn either.
bool OperationLedger::parseFrom(const std::string& text, size_t begin, LedgerState& state, size_t& readable,
                                size_t& unreadable) {
  state.bytes = text.size();
  if (text.size() > MaxFileBytes) return false;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      // The last line without its end: a writer was stopped in the middle of it.
      state.endsTorn = true;
      // The line may lack nothing but its newline, and then its entry counts. If it does not parse
      // it is not added to unreadable, but endsTorn still condemns a file that holds nothing else.
      if (parseLine(text.substr(begin), state)) ++readable;
      break;
    }
    // Empty lines count as neither readable nor unreadable.
    if (end > begin) (parseLine(text.substr(begin, end - begin), state) ? readable : unreadable) += 1;
    begin = end + 1;
  }
  // A torn line that a later append followed is one unreadable line among good ones; a file with
  // nothing readable in it (zeros after a power cut, another program's file) is damaged.
  return readable > 0 || (unreadable == 0 && !state.endsTorn);
}

bool OperationLedger::parseCached(const std::string& text, LedgerState& state) {
  // The file only grows between compactions: when it still begins with what was read last time,
  // only the lines added since are read.
  const bool grown = cached_ && !cache_.state.endsTorn && text.size() >= cache_.text.size() &&
                     text.compare(0, cache_.text.size(), cache_.text) == 0;
  // A cached text that ended torn cannot be continued, since the bytes added next may belong to
  // its last line; the whole file is then parsed anew. The same happens after compact has
  // rewritten the file and the old text is no longer its beginning.
  if (!grown) {
    cache_ = Cache();
    cached_ = false;
  }
  state = cache_.state;
  // The counts go on from the cached part, so that the verdict covers the whole file: one bad new
  // line after a hundred good ones does not make it damaged.
  size_t readable = cache_.readable, unreadable = cache_.unreadable;
  const bool ok = parseFrom(text, cache_.text.size(), state, readable, unreadable);
  // Very large texts are not kept, which bounds the memory the cache holds.
  if (ok && text.size() <= CompactBytes * 2) {
    cache_.text = text;
    cache_.state = state;
    cache_.readable = readable;
    cache_.unreadable = unreadable;
    cached_ = true;
  }
  return ok;
}

std::u16string OperationLedger::path() const { return DataLayout(env_).operationsLog(); }

LedgerState OperationLedger::read() {
  LedgerState state;
  std::string text;
  if (!env_.readOwnFile(path(), text) || parseCached(text, state)) return state;
  // Damaged: moved aside under the lock (by whoever gets there first), then read again.
  update([](LedgerState&, std::vector<LedgerEntry>&) {}, false);
  state = LedgerState();
  if (env_.readOwnFile(path(), text)) parseCached(text, state);
  return state;
}

void OperationLedger::moveAside(const std::string& bytes, LedgerState& state) {
  const int64_t now = env_.nowSeconds();
  const std::string name = "operations.log.damaged-" + std::to_string(now);
  const std::u16string aside = env_.dataFolder() + PathSeparator + utf8ToWide(name);
  // Kept byte for byte under a new name; the damaged file is removed only once the copy is there.
  if (!env_.writeFile(aside, bytes)) return;
  env_.removeFile(path());
  env_.log(u"Файл операций " + path() + u" повреждён; он сохранён как " + aside +
           u", записи о незавершённых операциях из него не прочитаны");
  // Anything parsed so far is dropped. The caller goes on with a ledger that holds just the
  // marker, not yet told, and the same marker starts the new file.
  state = LedgerState();
  state.damage.push_back(DamageMarker{name, now, false});
  env_.appendRecord(path(), format(state.damage.back()) + "\n", true);
}

// Runs when the new log cannot be read, under the lock that update holds. A file that is too large
// or does not parse is not imported, but it is still put aside under the new name.
void OperationLedger::importOldFile(LedgerState& state) {
  std::string text;
  const std::u16string oldFile = DataLayout(env_).operationsFile();
  if (!env_.readOwnFile(oldFile, text)) return;
  JsonValue document;
  if (text.size() <= MaxFileBytes && parseJson(text, document) && document.kind == JsonValue::Object) {
    importOld(document, state);
    std::string lines;
    for (const LedgerEntry& entry : state.entries) lines += format(entry) + "\n";
    // The lines must be in the new log before the old file is moved away. If the append fails, the
    // old file stays where it is and a later update tries again.
    if (!lines.empty() && !env_.appendRecord(path(), lines, true)) return;
    env_.log(u"Файл операций прежней версии перенесён в " + path());
  }
  // Kept under another name, so that the import is done once and nothing is lost.
  if (env_.writeFile(oldFile + u".imported", text)) env_.removeFile(oldFile);
}

// Needs the lock held by the caller, because both the import and moving a damaged file aside write
// to the folder.
LedgerState OperationLedger::readLocked(bool& readable) {
  LedgerState state;
  std::string text;
  readable = true;
  if (!env_.readOwnFile(path(), text)) {
    importOldFile(state);
    return state;
  }
  if (!parseCached(text, state)) moveAside(text, state);
  return state;
}

// Rewrites the log with one line per entry worth keeping. Walking from the newest back makes the
// limits drop the oldest: once KeptPayments finished payments are counted, earlier ones go, while
// unfinished entries stay without limit. The previous content is ignored, so the caller must hold
// the lock and pass a state that already includes its own changes.
bool OperationLedger::compact(const LedgerState& state) {
  std::vector<const LedgerEntry*> kept;
  size_t payments = 0, givenUp = 0;
  for (auto it = state.entries.rbegin(); it != state.entries.rend(); ++it) {
    const LedgerEntry& entry = *it;
    if (entry.state == EntryState::Failed) continue;
    if (entry.state == EntryState::GivenUp && ++givenUp > KeptGivenUp) continue;
    // A finished refund has been counted in its payment's refunded total.
    if (finished(entry.state) && entry.kind == OperationKind::Refund) continue;
    if (finished(entry.state) && entry.kind == OperationKind::Payment && ++payments > KeptPayments) continue;
    kept.push_back(&entry);
  }
  std::string text;
  for (const DamageMarker& marker : state.damage) text += format(marker) + "\n";
  // The entries were collected newest first; the second reversal writes them in seq order again.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) text += format(**it) + "\n";
  return env_.updateFile(path(), [&text](const std::string*) { return text; }).ok();
}

// Writes just the entries that change puts in its list, plus markers that are new or whose told
// flag differs. An entry with seq 0 gets the next number; with several new ones, assigned ends up
// with the last. If the lock cannot be had, change is not called at all.
Status OperationLedger::update(const Change& change, bool sync, int64_t* assigned) {
  std::unique_ptr<FileLock> lock;
  if (const Status locked = env_.lockFile(path() + u".lock", LockWaitMs, lock); !locked) return locked;
  bool readable = true;
  LedgerState state = readLocked(readable);
  // Taken after reading, so a marker that moveAside has just written is not appended a second
  // time.
  const std::vector<DamageMarker> damageBefore = state.damage;
  std::vector<LedgerEntry> changed;
  change(state, changed);
  // Ends a torn last line first. Without this newline the first new entry would be glued to the
  // fragment and both would be lost; with it, only the fragment is unreadable.
  std::string lines = state.endsTorn ? "\n" : "";
  for (size_t i = 0; i < state.damage.size(); ++i)
    if (i >= damageBefore.size() || state.damage[i].told != damageBefore[i].told)
      lines += format(state.damage[i]) + "\n";
  for (LedgerEntry& entry : changed) {
    if (entry.seq <= 0) {
      entry.seq = ++state.lastSeq;
      if (assigned) *assigned = entry.seq;
    }
    state.lastSeq = std::max(state.lastSeq, entry.seq);
    lines += format(entry) + "\n";
    // Keeps the state in step with the file, because compact below writes the file from it.
    putEntry(state, entry);
  }
  // With nothing to add, a torn end is left as it is and the file is not touched.
  if (lines.empty() || lines == "\n") return Status();
  if (const Status appended = env_.appendRecord(path(), lines, sync); !appended) return appended;
  // The result is not checked: the lines are already in the log, and a failed rewrite is attempted
  // again by the next update that appends.
  if (state.bytes + lines.size() > CompactBytes) compact(state);
  return Status();
}

}  // namespace tavenor
