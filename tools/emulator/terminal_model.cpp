/*
 * Models a card terminal in memory: cash desks register for tokens, use them to start payments and
 * refunds, and poll each operation until it ends. Public calls take mutex_ and then use private
 * helpers, which expect it to be held already and must not lock it again. No timer drives the
 * operations: each carries an outcome and a start time, and settle() ends it when some call looks
 * at it after its delay. A successful operation leaves a transaction, which later refunds are
 * checked against. Held registrations sleep on changed_, so whatever alters their fate has to
 * notify it.
 */
#include "terminal_model.h"
#include "test_amounts.h"

#include "json_writer.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace tavenor::emulator {

namespace {

// Finished registrations and operations kept for the state view; older ones are dropped so that
// a long-running emulator does not grow without bound.
constexpr size_t MaxHistory = 500;

// Uses the OpenSSL generator and falls back to the system's random device when that reports
// failure, so a caller gets count bytes either way.
std::string randomBytes(size_t count) {
  std::string bytes(count, '\0');
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  if (RAND_bytes(data, static_cast<int>(count)) != 1) {
    // Identifiers only need to differ, not to be secret.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<char>(device());
  }
  return bytes;
}

std::string randomHex(size_t digits) {
  static const char Hex[] = "0123456789abcdef";
  std::string out;
  // One byte is spent on each digit. The cast to unsigned keeps the index from going negative
  // where char is signed: byte 0xAB is 171, and 171 % 16 = 11 gives 'b'.
  for (char b : randomBytes(digits)) out += Hex[static_cast<unsigned char>(b) % 16];
  return out;
}

std::string randomDigits(size_t digits) {
  std::string out;
  for (char b : randomBytes(digits)) out += static_cast<char>('0' + static_cast<unsigned char>(b) % 10);
  return out;
}

// Gives "YYYY-MM-DD HH:MM:SS" in local time. startOperation() cuts the time of day out by
// position, so the date part must keep its width. localtime_r fills our own struct instead of a
// static one shared between threads.
std::string localTimeText(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Amounts are whole tenge: digits only, positive, at most 12 digits.
bool parseAmount(const std::string& text, long long& amount) {
  // The length limit also keeps the sum below 10^12, so the multiplication in the loop cannot
  // overflow a long long.
  if (text.empty() || text.size() > 12) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Catches "0" and "000"; leading zeros are otherwise accepted, so "007" gives 7. The caller's
  // amount is written only after every check has passed.
  if (value <= 0) return false;
  amount = value;
  return true;
}

// Wraps an answer in the common statusCode, errorText and data form. data is inserted unescaped
// and must already be complete JSON text; the status code is also returned beside the body so that
// callers need not parse it.
ApiReply envelope(int statusCode, const std::string& errorText, const std::string& data, int httpStatus = 200) {
  JsonWriter json;
  json.beginObject().num("statusCode", statusCode).str("errorText", errorText);
  json.key("data").raw(data).endObject();
  return {httpStatus, statusCode, json.text()};
}

// A refusal is an envelope whose data holds just a message. It keeps HTTP status 200 unless told
// otherwise; checkSession() passes 401.
ApiReply failure(int statusCode, const std::string& errorText, const std::string& message, int httpStatus = 200) {
  JsonWriter data;
  data.beginObject().str("message", message).endObject();
  return envelope(statusCode, errorText, data.text(), httpStatus);
}

// The refusal of an amount that is not a positive whole number, for payments and refunds alike.
ApiReply invalidAmount() {
  return failure(CodeBadRequest, "Invalid amount", "The amount must be a positive whole number");
}

// The names are indexed by the numeric value of RegistrationState, so their order must follow that
// enum, and a state added there needs a name here or the lookup runs past the array.
const char* registrationStateName(int state) {
  static const char* const Names[] = {"pending", "allowed", "rejected", "expired", "cancelled", "abandoned"};
  return Names[state];
}

}  // namespace

// initial_ is declared before settings_ and is therefore initialised first: it takes its copy
// before the argument is moved from. Swapping the declarations would leave reset() with emptied
// strings to restore.
TerminalModel::TerminalModel(ModelSettings settings) : initial_(settings), settings_(std::move(settings)) {}

// Finds the cash desk by its access token and fills refusal only when it returns false. The three
// refusals share a code and differ in their text: token missing, expired or unknown.
bool TerminalModel::checkSession(const std::string& accessToken, ApiReply& refusal) const {
  if (accessToken.empty()) {
    refusal = failure(CodeSessionRefused, "Authorization failed: no access token", "", 401);
    return false;
  }
  for (const auto& [name, cash] : cashes_) {
    if (cash.accessToken != accessToken) continue;
    // The expiry moment itself counts as expired, which lets expireSessions() end a session by
    // setting expiresAt to the present.
    if (Clock::now() >= cash.expiresAt) {
      refusal = failure(CodeSessionRefused, "Session expires: the access token is out of date", "", 401);
      return false;
    }
    return true;
  }
  refusal = failure(CodeSessionRefused, "Authorization failed: unknown access token", "", 401);
  return false;
}

// Creates or replaces the session stored under name, so tokens issued to it earlier stop working
// at once. Both registration and token renewal end here.
ApiReply TerminalModel::issueTokens(const std::string& name) {
  Cash cash;
  cash.name = name;
  cash.accessToken = randomHex(32);
  cash.refreshToken = randomHex(32);
  auto lifetime = std::chrono::seconds(settings_.tokenLifetimeSec);
  // Expiry is judged on the steady clock, which a change of the system time does not move;
  // expirationDate is text for the client and is never compared.
  cash.expiresAt = Clock::now() + lifetime;
  cash.expirationDate = localTimeText(std::chrono::system_clock::now() + lifetime);
  JsonWriter data;
  data.beginObject()
      .str("accessToken", cash.accessToken)
      .str("refreshToken", cash.refreshToken)
      .str("expirationDate", cash.expirationDate)
      .endObject();
  cashes_[name] = cash;
  return envelope(CodeOk, "", data.text());
}

// Adds a pending registration and holds the caller until its state is decided. Each pass of the
// loop looks at the state first, then at a vanished client, the time limits and the automatic
// approval, and sleeps if none applies. Approval by delay and by decideRegistrations() both go
// through the Allowed state, so tokens are issued in one place.
ApiReply TerminalModel::registerCash(const std::string& name, std::function<bool()> clientGone) {
  if (name.empty()) return failure(CodeBadRequest, "Invalid request: name is required", "");
  std::unique_lock<std::mutex> lock(mutex_);
  auto alreadyRegistered = [&] {
    return failure(CodeAlreadyRegistered, "Cash register is already registered",
                   "Cash register " + name + " is already registered");
  };
  if (cashes_.count(name) && !settings_.allowReregister) return alreadyRegistered();
  long long id = ++nextRegistrationId_;
  registrations_.push_back({id, name, RegistrationState::Pending, Clock::now()});
  // The new entry is still pending, so trimming cannot remove it.
  trimHistory();
  for (;;) {
    // Looked up again by id on every pass, because the lock is released while waiting and other
    // threads may add or erase entries, which invalidates pointers into the vector.
    Registration* registration = findRegistration(id);
    if (registration == nullptr || registration->state == RegistrationState::Cancelled) {
      registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                          [id](const Registration& r) { return r.id == id; }),
                           registrations_.end());
      return failure(CodeRefused, "Registration cancelled", "Registration was cancelled");
    }
    if (registration->state == RegistrationState::Rejected) {
      return failure(CodeRefused, "Registration rejected", "Registration was rejected on the terminal");
    }
    if (registration->state == RegistrationState::Allowed) {
      // Checked a second time because two registrations for the same name can be pending together:
      // the first to get here receives tokens, and the second is refused unless re-registration is
      // allowed.
      if (cashes_.count(name) && !settings_.allowReregister) return alreadyRegistered();
      return issueTokens(name);
    }
    auto now = Clock::now();
    auto holdUntil = registration->created + std::chrono::milliseconds(MaxRegisterHoldMs);
    // Asked before the automatic approval, so that a client found to be gone does not end up with
    // a session. The callback runs with mutex_ held and must not call back into the model.
    if (clientGone && clientGone()) {
      registration->state = RegistrationState::Abandoned;
      changed_.notify_all();
      return failure(CodeRefused, "Registration abandoned", "The cash desk stopped waiting");
    }
    // Comes before the approval below, so a registerDelayMs of 600000 or more expires instead of
    // being allowed. After stop() a registration that is still pending ends here as well.
    if (stopping_ || now >= holdUntil) {
      registration->state = RegistrationState::Expired;
      return failure(CodeRefused, "Registration not confirmed", "Registration was not confirmed on the terminal");
    }
    auto wakeAt = holdUntil;
    // The delay is read afresh on each pass, so setSettings() also affects registrations already
    // held. With 200 ms and a client check every 100 ms, the thread wakes at about 100 ms and
    // again at 200 ms, when it allows itself.
    if (settings_.registerDelayMs >= 0) {
      auto allowAt = registration->created + std::chrono::milliseconds(settings_.registerDelayMs);
      if (now >= allowAt) {
        registration->state = RegistrationState::Allowed;
        continue;
      }
      wakeAt = std::min(wakeAt, allowAt);
    }
    // A held registration looks at its client every so often.
    if (clientGone) wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(ClientCheckMs));
    // An early or spurious wake-up is harmless, since the loop works everything out again from the
    // stored state.
    changed_.wait_until(lock, wakeAt);
  }
}

// Exchanges a refresh token for a new pair, which also replaces the refresh token just used. The
// expiry of the access token is not looked at, so an expired session can be renewed as long as its
// entry exists.
ApiReply TerminalModel::revoke(const std::string& name, const std::string& refreshToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cashes_.find(name);
  if (refreshToken.empty() || found == cashes_.end() || found->second.refreshToken != refreshToken) {
    return failure(CodeRefused, "Invalid refresh token", "The refresh token is not valid");
  }
  return issueTokens(name);
}

ApiReply TerminalModel::deviceInfo(const std::string& accessToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApiReply reply;
  if (!checkSession(accessToken, reply)) return reply;
  JsonWriter data;
  data.beginObject()
      .str("serialNum", settings_.device.serialNum)
      .str("terminalId", settings_.device.terminalId)
      .str("posNum", settings_.device.posNum)
      .str("model", "Tavenor Emulator")
      .endObject();
  return envelope(CodeOk, "", data.text());
}

// The session is checked before the amount, so a bad token is reported even when the amount is
// wrong too. The empty refundOf is what marks the operation as a payment.
ApiReply TerminalModel::payment(const std::string& accessToken, const std::string& amountText) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApiReply reply;
  if (!checkSession(accessToken, reply)) return reply;
  long long amount = 0;
  if (!parseAmount(amountText, amount)) return invalidAmount();
  return startOperation(amount, "");
}

ApiReply TerminalModel::refund(const std::string& accessToken, const std::string& amountText, const std::string& method,
                               const std::string& transactionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApiReply reply;
  if (!checkSession(accessToken, reply)) return reply;
  long long amount = 0;
  if (!parseAmount(amountText, amount)) return invalidAmount();
  // Ends operations whose delay has passed, since a payment enters transactions_ only when it is
  // settled. Without this, a refund could miss a payment that is due but has not been looked at.
  for (auto& op : operations_) settle(op);
  auto found = transactions_.find(transactionId);
  // A refund is stored as a transaction too, but cannot itself be refunded; its id is answered as
  // not found.
  if (transactionId.empty() || found == transactions_.end() || found->second.isRefund) {
    return failure(CodeTransactionNotFound, "Transaction not found", "No payment with this transaction id");
  }
  const Transaction& original = found->second;
  // Only the incoming method is lowered, because stored ones come from outcomeKindName() and are
  // lower case. A client that was shown "CARD" can send it back unchanged.
  if (lowerAscii(method) != original.method) {
    return failure(CodeBadRequest, "Invalid method", "The payment was made by " + original.method + ", not " + method);
  }
  // Partial refunds add up: for a payment of 1000 with 300 already refunded, 700 passes and 701 is
  // refused.
  if (amount > original.amount - original.refunded) {
    return failure(
        CodeBadRequest, "Invalid amount",
        "The refund exceeds what remains of the payment (" + std::to_string(original.amount - original.refunded) + ")");
  }
  return startOperation(amount, transactionId);
}

// Refuses while another operation is running; otherwise records a new one and answers at once with
// its processId, which the client then polls through status(). An operation in the Unknown phase
// does not block a new one.
ApiReply TerminalModel::startOperation(long long amount, const std::string& refundOf) {
  if (runningOperation() != nullptr) {
    return failure(CodeBusy, "Previous operation is not finished", "Another operation is in progress");
  }
  Operation op;
  op.processId = randomHex(16);
  op.isRefund = !refundOf.empty();
  op.refundOf = refundOf;
  op.amount = amount;
  // A queued outcome takes precedence and is used up by one operation, payment or refund. Refused
  // requests return before this point and leave the queue as it was. The outcome is copied, so
  // later changes to the settings do not touch a started operation.
  if (queued_.empty()) {
    op.outcome = settings_.autoOutcome;
    if (!op.isRefund) testAmountOutcome(amount, settings_.autoOutcome, op.outcome);
  } else {
    op.outcome = queued_.front();
    queued_.erase(queued_.begin());
  }
  op.started = Clock::now();
  // Position 11 is where the time begins: "2024-01-31 09:15:00" becomes "09:15:00".
  op.startedAt = localTimeText(std::chrono::system_clock::now()).substr(11);
  operations_.push_back(op);
  trimHistory();
  JsonWriter data;
  data.beginObject().str("processId", op.processId).str("status", "wait").endObject();
  return envelope(CodeOk, "", data.text());
}

// Reports an operation after bringing it up to date. With actualize, one in the Unknown phase is
// first resolved to the kind held in then, and the same answer already shows the result.
ApiReply TerminalModel::status(const std::string& accessToken, const std::string& processId, bool actualize) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApiReply reply;
  if (!checkSession(accessToken, reply)) return reply;
  Operation* op = findOperation(processId);
  if (op == nullptr) {
    return failure(CodeOperationNotFound, "Operation not found", "No operation " + processId);
  }
  settle(*op);
  if (actualize && op->phase == Phase::Unknown) {
    // The copy changes only the kind, so the texts and variation flags of the original outcome
    // still apply to the resolved one.
    Outcome resolved = op->outcome;
    resolved.kind = op->outcome.then;
    finish(*op, resolved);
  }
  return envelope(CodeOk, "", operationData(*op));
}

TerminalModel::Operation* TerminalModel::findOperation(const std::string& processId) {
  for (auto& op : operations_) {
    if (op.processId == processId) return &op;
  }
  return nullptr;
}

// Settles each operation before testing it, so one whose delay has passed no longer counts as
// running. The pointer is good only until operations_ gains or loses an element.
TerminalModel::Operation* TerminalModel::runningOperation() {
  for (auto& op : operations_) {
    settle(op);
    if (op.phase == Phase::Running) return &op;
  }
  return nullptr;
}

// Operations end lazily: whoever looks at one after its delay has passed ends it.
void TerminalModel::settle(Operation& op) {
  // Manual has no deadline and waits for resolve().
  if (op.phase != Phase::Running || op.outcome.kind == OutcomeKind::Manual) return;
  if (Clock::now() - op.started < std::chrono::milliseconds(op.outcome.delayMs)) return;
  finish(op, op.outcome);
}

// Applies an outcome to an operation, whether from settle(), status() or resolve(). Success and
// failure end it; Unknown parks it until it is resolved, and Manual leaves it running with no time
// limit. The outcome is stored in those two cases because later calls read it: then for Unknown,
// the kind for Manual.
void TerminalModel::finish(Operation& op, const Outcome& outcome) {
  switch (outcome.kind) {
    case OutcomeKind::Card:
    case OutcomeKind::Qr:
    case OutcomeKind::Alaqan:
      succeed(op, outcome);
      break;
    case OutcomeKind::Decline:
      fail(op, outcome.subStatus.empty() ? DefaultDeclineSubStatus : outcome.subStatus,
           outcome.message.empty() ? DefaultDeclineMessage : outcome.message);
      break;
    case OutcomeKind::Cancel:
      fail(op, CancelledSubStatus, outcome.message.empty() ? CancelledMessage : outcome.message);
      break;
    case OutcomeKind::Unknown:
      op.phase = Phase::Unknown;
      op.outcome = outcome;
      break;
    case OutcomeKind::Manual:
      op.phase = Phase::Running;
      op.outcome = outcome;
      break;
  }
}

// Books the transaction and fills in the fields that operationData() shows. For a refund it also
// raises the refunded total of the payment, which therefore changes on success and not when the
// refund starts.
void TerminalModel::succeed(Operation& op, const Outcome& outcome) {
  Transaction transaction;
  transaction.id = newTransactionId();
  transaction.amount = op.amount;
  transaction.isRefund = op.isRefund;
  transaction.processId = op.processId;
  if (op.isRefund) {
    // A refund goes back the way the money came, whatever the outcome's method says.
    Transaction& original = transactions_[op.refundOf];
    original.refunded += op.amount;
    transaction.method = original.method;
    transaction.cardMask = original.cardMask;
  } else {
    transaction.method = outcomeKindName(outcome.kind);
    if (transaction.method == "card") transaction.cardMask = "440043******" + randomDigits(4);
  }
  transactions_[transaction.id] = transaction;

  op.phase = Phase::Ended;
  op.success = true;
  // These flags are taken over because operationData() reads them from the operation, while the
  // outcome applied may come from resolve() and differ from the one it started with.
  op.outcome.noTransactionId = outcome.noTransactionId;
  op.outcome.upperMethod = outcome.upperMethod;
  op.subStatus = "Completed";
  op.transactionId = transaction.id;
  op.method = transaction.method;
  // Receipt details depend on the method: card gets a mask, rrn and authorization code, qr an
  // order number, and alaqan none. Fields left empty are omitted from the answer.
  if (op.method == "card") {
    op.cardMask = transaction.cardMask;
    op.rrn = randomDigits(12);
    op.authorizationCode = randomDigits(6);
  } else if (op.method == "qr") {
    op.orderNumber = "QR" + randomDigits(10);
  }
}

void TerminalModel::fail(Operation& op, const std::string& subStatus, const std::string& message) {
  op.phase = Phase::Ended;
  op.success = false;
  op.subStatus = subStatus;
  op.message = message;
}

// Builds the JSON from the phase as it stands and does not settle, being const; callers settle
// first so that an operation past its delay is not shown as running.
std::string TerminalModel::operationData(const Operation& op, bool forState) const {
  JsonWriter data;
  data.beginObject().str("processId", op.processId);
  if (forState) {
    data.str("startedAt", op.startedAt);
    if (op.isRefund) data.str("refundOf", op.refundOf);
    if (op.phase == Phase::Running) data.str("outcome", outcomeKindName(op.outcome.kind));
    // Needed just when the answer below leaves the id out; otherwise the key would appear twice in
    // the object.
    if (op.success && op.outcome.noTransactionId) data.str("transactionId", op.transactionId);
  }
  data.str("operation", op.isRefund ? "refund" : "payment").num("amount", op.amount);
  if (op.phase == Phase::Running) {
    // First the terminal waits for the customer, then it talks to the bank.
    bool waiting = op.outcome.kind == OutcomeKind::Manual ||
                   Clock::now() - op.started < std::chrono::milliseconds(op.outcome.delayMs / 2);
    // With a delayMs of 300, the first 150 ms show "wait" and the rest "process". Manual shows
    // "wait" throughout.
    data.str("status", waiting ? "wait" : "process");
    data.str("subStatus", waiting ? "WaitingForCustomer" : "Processing");
  } else if (op.phase == Phase::Unknown) {
    data.str("status", "unknown").str("subStatus", "Unknown");
  } else if (!op.success) {
    data.str("status", "fail").str("subStatus", op.subStatus).str("message", op.message);
  } else {
    data.str("status", "success").str("subStatus", op.subStatus);
    if (!op.outcome.noTransactionId) data.str("transactionId", op.transactionId);
    data.key("chequeInfo").beginObject();
    // Capitals are applied to the output alone; the stored method stays lower case for the
    // comparison in refund().
    data.str("method", op.outcome.upperMethod ? upperAscii(op.method) : op.method);
    data.num("amount", op.amount);
    if (!op.cardMask.empty()) data.str("cardMask", op.cardMask);
    if (!op.rrn.empty()) data.str("rrn", op.rrn);
    if (!op.authorizationCode.empty()) data.str("authorizationCode", op.authorizationCode);
    if (!op.orderNumber.empty()) data.str("orderNumber", op.orderNumber);
    data.endObject();
  }
  data.endObject();
  return data.text();
}

// Draws "7" and 11 random digits until the id is unused, since a repeat would overwrite an earlier
// transaction in the map.
std::string TerminalModel::newTransactionId() const {
  for (;;) {
    std::string id = "7" + randomDigits(11);
    if (!transactions_.count(id)) return id;
  }
}

TerminalModel::Registration* TerminalModel::findRegistration(long long id) {
  for (auto& registration : registrations_) {
    if (registration.id == id) return &registration;
  }
  return nullptr;
}

// Drops the oldest finished entries, as both lists grow at the end. Pending registrations and
// running operations are kept even if that leaves a list above MaxHistory. Erasing moves later
// elements, so pointers taken before this call must not be used after it.
void TerminalModel::trimHistory() {
  while (registrations_.size() > MaxHistory) {
    auto done = std::find_if(registrations_.begin(), registrations_.end(),
                             [](const Registration& r) { return r.state != RegistrationState::Pending; });
    if (done == registrations_.end()) break;
    registrations_.erase(done);
  }
  while (operations_.size() > MaxHistory) {
    auto done = std::find_if(operations_.begin(), operations_.end(),
                             [](const Operation& op) { return op.phase != Phase::Running; });
    if (done == operations_.end()) break;
    operations_.erase(done);
  }
}

// Only marks the matching registrations; the threads holding them wake up, see the new state and
// write the answers. Name and id narrow the choice together when both are given.
int TerminalModel::decideRegistrations(const std::string& name, long long id, bool allow) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (auto& registration : registrations_) {
    if (registration.state != RegistrationState::Pending) continue;
    if (!name.empty() && registration.name != name) continue;
    if (id != 0 && registration.id != id) continue;
    registration.state = allow ? RegistrationState::Allowed : RegistrationState::Rejected;
    ++count;
  }
  changed_.notify_all();
  return count;
}

// Outcomes are used in the order queued; a count of zero or less adds nothing.
void TerminalModel::queueOutcome(const Outcome& outcome, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < count; ++i) queued_.push_back(outcome);
}

// Fails with a text in error when there is nothing to resolve. An empty processId finds only a
// running operation, so an unknown one has to be named.
bool TerminalModel::resolve(const std::string& processId, const Outcome& outcome, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Operation* op = processId.empty() ? runningOperation() : findOperation(processId);
  if (op == nullptr) {
    error = processId.empty() ? "no operation is running" : "no such operation";
    return false;
  }
  // An operation named by id may be past its delay without having been looked at; it then ends
  // with its own outcome first, and the request is refused as too late.
  settle(*op);
  if (op->phase == Phase::Ended) {
    error = "the operation has already ended";
    return false;
  }
  if (op->phase == Phase::Unknown && outcome.kind == OutcomeKind::Unknown) {
    error = "the operation is already unknown";
    return false;
  }
  finish(*op, outcome);
  return true;
}

// The refresh tokens stay valid, so a cash desk can go on through revoke() without registering
// again.
int TerminalModel::expireSessions(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (auto& [cashName, cash] : cashes_) {
    if (!name.empty() && cashName != name) continue;
    cash.expiresAt = Clock::now();
    cash.expirationDate = localTimeText(std::chrono::system_clock::now());
    ++count;
  }
  return count;
}

// Removes the sessions altogether: the refresh token fails too, and the name is free to register
// again even when allowReregister is false.
int TerminalModel::revokeSessions(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (name.empty()) {
    int count = static_cast<int>(cashes_.size());
    cashes_.clear();
    return count;
  }
  return static_cast<int>(cashes_.erase(name));
}

ModelSettings TerminalModel::settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

// Applies to what starts from now on: sessions keep their expiry and started operations their
// outcome.
void TerminalModel::setSettings(const ModelSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
  changed_.notify_all();  // a held registration may now be due
}

std::string TerminalModel::stateJson() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Settling first makes the transactions listed further down agree with the operations.
  for (auto& op : operations_) settle(op);
  auto now = Clock::now();
  JsonWriter json;
  json.beginObject();
  json.key("settings").beginObject();
  json.str("auto", outcomeKindName(settings_.autoOutcome.kind));
  json.num("delayMs", settings_.autoOutcome.delayMs);
  json.num("registerDelayMs", settings_.registerDelayMs);
  json.num("tokenLifetimeSec", settings_.tokenLifetimeSec);
  json.boolean("allowReregister", settings_.allowReregister);
  json.str("serialNum", settings_.device.serialNum);
  json.str("terminalId", settings_.device.terminalId);
  json.str("posNum", settings_.device.posNum);
  json.endObject();

  json.key("registrations").beginArray();
  for (const auto& r : registrations_) {
    json.beginObject().num("id", r.id).str("name", r.name);
    json.str("state", registrationStateName(static_cast<int>(r.state))).endObject();
  }
  json.endArray();

  json.key("cashes").beginArray();
  for (const auto& [name, cash] : cashes_) {
    json.beginObject().str("name", name).str("expirationDate", cash.expirationDate);
    json.boolean("expired", now >= cash.expiresAt).endObject();
  }
  json.endArray();

  json.key("operations").beginArray();
  for (const auto& op : operations_) json.raw(operationData(op, true));
  json.endArray();

  json.key("transactions").beginArray();
  for (const auto& [id, t] : transactions_) {
    json.beginObject().str("transactionId", id).str("method", t.method);
    json.num("amount", t.amount).num("refunded", t.refunded);
    json.boolean("isRefund", t.isRefund).str("processId", t.processId).endObject();
  }
  json.endArray();

  json.key("queuedOutcomes").beginArray();
  for (const auto& o : queued_) json.str(outcomeKindName(o.kind));
  json.endArray();
  json.endObject();
  return json.text();
}

// Pending registrations are marked cancelled, not erased, and the waiting threads remove their own
// entries in registerCash(). Any other thread that finds its entry gone also answers as cancelled.
void TerminalModel::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = initial_;
  cashes_.clear();
  for (auto& r : registrations_) {
    if (r.state == RegistrationState::Pending) r.state = RegistrationState::Cancelled;
  }
  // Held registrations look themselves up again when they wake; keep the cancelled ones until
  // they have, by dropping only the finished history.
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [](const Registration& r) { return r.state != RegistrationState::Cancelled; }),
                       registrations_.end());
  operations_.clear();
  transactions_.clear();
  queued_.clear();
  changed_.notify_all();
}

// stopping_ is never cleared, so waits begun after this call end at once too.
void TerminalModel::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

// changed_ also wakes for registrations and settings; the predicate ignores those, so the sleep is
// not cut short by them. wait_for returns the predicate's final value, which is negated to report
// a full sleep.
bool TerminalModel::sleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace tavenor::emulator
