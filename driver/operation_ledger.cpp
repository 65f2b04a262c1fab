#include "driver/operation_ledger.h"

#include <algorithm>

#include "base/json.h"

namespace tavenor {
namespace {

void addText(std::string& out, const char* name, const std::string& value) {
  out += '"';
  out += name;
  out += "\":\"";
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

void addDesk(std::string& out, const Desk& desk) {
  addText(out, "terminal", desk.terminal);
  addText(out, "cashName", desk.cashName);
}

void appendPending(std::string& out, const PendingOperation& op) {
  out += '{';
  addNumber(out, "seq", op.seq);
  addText(out, "kind", op.kind == OperationKind::Refund ? "refund" : "payment");
  addNumber(out, "amount", op.amount);
  addText(out, "method", op.method);
  addText(out, "tx", op.tx);
  addText(out, "reference", op.reference);
  addText(out, "processId", op.processId);
  addNumber(out, "time", op.time);
  addDesk(out, op.desk);
  addNumber(out, "owner", op.owner);
  addNumber(out, "warned", op.warned ? 1 : 0);
  addNumber(out, "reported", op.reported ? 1 : 0);
  closeObject(out);
}

void appendNote(std::string& out, const RecordNote& note) {
  out += '{';
  addNumber(out, "seq", note.seq);
  addText(out, "key", note.key);
  addText(out, "tx", note.tx);
  addNumber(out, "time", note.time);
  addDesk(out, note.desk);
  addText(out, "processId", note.processId);
  addNumber(out, "amount", note.amount);
  addNumber(out, "refunded", note.refunded);
  addNumber(out, "unclaimed", note.unclaimed ? 1 : 0);
  addText(out, "card", note.card);
  addText(out, "authorizationCode", note.authorizationCode);
  closeObject(out);
}

Desk readDesk(const JsonValue& item) {
  return Desk{item.member("terminal").asText(""), item.member("cashName").asText("")};
}

PendingOperation readPending(const JsonValue& item) {
  PendingOperation op;
  op.seq = item.member("seq").asInt(0);
  // Only a refund says so: an entry of unknown kind is kept as the payment it most likely is.
  op.kind = item.member("kind").asText("") == "refund" ? OperationKind::Refund : OperationKind::Payment;
  op.amount = item.member("amount").asInt(0);
  op.method = item.member("method").asText("");
  op.tx = item.member("tx").asText("");
  op.reference = item.member("reference").asText("");
  op.processId = item.member("processId").asText("");
  op.time = item.member("time").asInt(0);
  op.desk = readDesk(item);
  op.owner = static_cast<uint32_t>(item.member("owner").asInt(0));
  op.warned = item.member("warned").asInt(0) != 0;
  op.reported = item.member("reported").asInt(0) != 0;
  return op;
}

RecordNote readNote(const JsonValue& item) {
  RecordNote note;
  note.seq = item.member("seq").asInt(0);
  note.key = item.member("key").asText("");
  note.tx = item.member("tx").asText("");
  note.time = item.member("time").asInt(0);
  note.desk = readDesk(item);
  note.processId = item.member("processId").asText("");
  note.amount = item.member("amount").asInt(0);
  note.refunded = item.member("refunded").asInt(0);
  note.unclaimed = item.member("unclaimed").asInt(0) != 0;
  note.card = item.member("card").asText("");
  note.authorizationCode = item.member("authorizationCode").asText("");
  return note;
}

}  // namespace

RecordNote* LedgerState::findNote(const std::string& key, const std::string& tx, int64_t time) {
  for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    if (it->key == key && it->tx == tx && it->time == time) return &*it;
  return nullptr;
}

std::string OperationLedger::format(const LedgerState& state) {
  std::string out = "{\"seq\":" + std::to_string(state.lastSeq) + ",\"pending\":[";
  for (size_t i = 0; i < state.pending.size(); ++i) {
    if (i > 0) out += ',';
    appendPending(out, state.pending[i]);
  }
  out += "],\"notes\":[";
  for (size_t i = 0; i < state.notes.size(); ++i) {
    if (i > 0) out += ',';
    appendNote(out, state.notes[i]);
  }
  out += "]}";
  return out;
}

bool OperationLedger::parse(const std::string& text, LedgerState& state) {
  // Far beyond what the driver writes: not read, as the journal's limit.
  if (text.size() > 4 * 1024 * 1024) return false;
  JsonValue document;
  if (!parseJson(text, document) || document.kind != JsonValue::Object) return false;
  state = LedgerState();
  state.lastSeq = document.member("seq").asInt(0);
  for (const JsonValue& item : document.member("pending").elements) state.pending.push_back(readPending(item));
  for (const JsonValue& item : document.member("notes").elements) state.notes.push_back(readNote(item));
  // A sequence number below one in the file would hand out a number twice.
  for (const PendingOperation& op : state.pending) state.lastSeq = std::max(state.lastSeq, op.seq);
  for (const RecordNote& note : state.notes) state.lastSeq = std::max(state.lastSeq, note.seq);
  return true;
}

LedgerState OperationLedger::read(Env& env) {
  LedgerState state;
  std::string text;
  if (env.readWholeFile(env.operationsFile(), text)) parse(text, state);
  return state;
}

bool OperationLedger::update(Env& env, const std::function<void(LedgerState&)>& change) {
  return env.updateFile(env.operationsFile(), [&change](const std::string* current) {
    LedgerState state;
    if (current) parse(*current, state);
    change(state);
    if (state.notes.size() > MaxNotes) state.notes.erase(state.notes.begin(), state.notes.end() - MaxNotes);
    return format(state);
  });
}

}  // namespace tavenor
