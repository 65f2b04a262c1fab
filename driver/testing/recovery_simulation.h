// A deterministic simulation of cash desks sharing one data folder and one terminal: the real
// driver objects over an Env whose disk, clocks, locks and network are in memory, a terminal that
// keeps its own books, and cashiers who do what the driver's texts tell them. A seed decides every
// fault: lost and unreadable answers, statuses that stay unknown, slow operations, failing and
// torn writes, processes killed at write points and between calls, clock jumps both ways, and a
// second window acting while the first one polls. After each schedule the terminal's books are
// checked against what the platform received.
//
// Used by the unit test (many short schedules) and by the long run in bench/.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/data_layout.h"
#include "base/json.h"
#include "base/text.h"
#include "driver/pos_driver.h"

namespace tavenor::simulation {

// Thrown at a write point where the schedule kills the process: nothing of that process runs on.
struct Killed {};

struct Faults {
  bool on = true;
};

// ---- The terminal, with its own books: which customer each payment took money from.
struct TerminalOp {
  std::string processId;
  bool refund = false;
  int64_t amount = 0;
  std::string cashName;
  std::string refundOfTx;  // refund: the payment's transaction
  std::string tx;
  int customer = -1;        // payment: whose money
  uint64_t doneAt = 0;      // tick when it ends
  bool succeeds = false;
  int64_t refunded = 0;     // payment: refunded through the terminal so far
  bool cancelledByHand = false;
  uint64_t order = 0;  // the order in which operations took money
};

class SimTerminal {
 public:
  explicit SimTerminal(std::mt19937_64& random) : random_(random) {}

  std::vector<TerminalOp> ops;
  int currentCustomer = -1;  // set by the cashier before a press
  bool faultsOn = true;
  std::function<void()> duringPoll;  // a second window's turn, now and then
  std::vector<std::string> violations;

  // Refunds take the money back when they end on the terminal, whether anyone asks or not.
  void settleDue(uint64_t tick) {
    for (TerminalOp& op : ops)
      if (op.refund && op.succeeds && op.doneAt <= tick) settleRefund(op);
  }

  HttpResult exchange(const HttpRequest& request, uint64_t tick) {
    settleDue(tick);
    const std::string path = request.pathAndQuery.substr(0, request.pathAndQuery.find('?'));
    const std::string query =
        request.pathAndQuery.find('?') == std::string::npos ? "" : request.pathAndQuery.substr(request.pathAndQuery.find('?') + 1);
    if (faultsOn && chance(3)) return notSent();
    if (path == "/v2/register" || path == "/v2/revoke") {
      const std::string name = param(query, "name");
      return ok("{\"accessToken\":\"A-" + name + "\",\"refreshToken\":\"R-" + name +
                "\",\"expirationDate\":\"2099-01-01 00:00:00\"}");
    }
    const std::string cashName = request.headerAccessToken.size() > 2 ? request.headerAccessToken.substr(2) : "";
    if (path == "/v2/deviceinfo") return ok("{\"serialNum\":\"SIM1\",\"terminalId\":\"T1\",\"posNum\":\"1\"}");
    if (path == "/v2/payment" || path == "/v2/refund") return start(path == "/v2/refund", query, cashName, tick);
    if (path == "/v2/status" || path == "/v2/actualize") return status(param(query, "processId"), tick);
    return ok("{}", 100);
  }

  bool busy(uint64_t tick) const {
    for (const TerminalOp& op : ops)
      if (op.doneAt > tick) return true;
    return false;
  }

  TerminalOp* byProcess(const std::string& processId) {
    for (TerminalOp& op : ops)
      if (op.processId == processId) return &op;
    return nullptr;
  }
  TerminalOp* paymentByTx(const std::string& tx) {
    for (TerminalOp& op : ops)
      if (!op.refund && op.tx == tx) return &op;
    return nullptr;
  }
  // Money taken at cash desk name that is finished by tick.
  bool charged(const TerminalOp& op, uint64_t tick) const { return !op.refund && op.succeeds && op.doneAt <= tick; }

 private:
  static std::string param(const std::string& query, const std::string& name) {
    size_t at = 0;
    while (at < query.size()) {
      const size_t end = query.find('&', at);
      const std::string pair = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return "";
  }
  bool chance(int percent) { return int(random_() % 100) < percent; }
  static HttpResult notSent() {
    HttpResult result;
    result.outcome = HttpOutcome::NotSent;
    result.failure = HttpFailure::CannotConnect;
    return result;
  }
  static HttpResult lost() {
    HttpResult result;
    result.outcome = HttpOutcome::LostAfterSend;
    result.failure = HttpFailure::ConnectionBroken;
    return result;
  }
  static HttpResult ok(const std::string& data, int code = 0) {
    HttpResult result;
    result.outcome = HttpOutcome::Completed;
    result.httpStatus = 200;
    result.responseBody = "{\"statusCode\":" + std::to_string(code) + ",\"errorText\":\"\",\"data\":" + data + "}";
    return result;
  }
  // An answer that is not the terminal's: an HTML error page from something in between.
  static HttpResult page() {
    HttpResult result;
    result.outcome = HttpOutcome::Completed;
    result.httpStatus = 502;
    result.responseBody = "<html>Bad Gateway</html>";
    return result;
  }
  // The request is carried out; its answer may then be lost on the way back.
  HttpResult deliver(HttpResult result) {
    if (faultsOn && chance(6)) return lost();
    if (faultsOn && chance(3)) return page();
    return result;
  }

  HttpResult start(bool refund, const std::string& query, const std::string& cashName, uint64_t tick) {
    if (busy(tick)) return ok("{}", 107);
    TerminalOp op;
    op.processId = "P" + std::to_string(ops.size() + 1);
    op.refund = refund;
    op.amount = std::stoll(param(query, "amount"));
    op.cashName = cashName;
    op.tx = "T" + std::to_string(ops.size() + 1);
    op.customer = refund ? -1 : currentCustomer;
    // Most operations end within the driver's time-out; some outlive it.
    op.doneAt = tick + 100 + random_() % (faultsOn ? 4000 : 1500);
    op.succeeds = !faultsOn || chance(80);
    if (refund) {
      op.refundOfTx = param(query, "transactionId");
      TerminalOp* paid = paymentByTx(op.refundOfTx);
      if (!paid || !paid->succeeds) return ok("{}", 102);
      // As a terminal does, it refuses to return more than the payment holds. Refunds the driver
      // sent that would together exceed it are the driver's fault; one made by hand on the
      // terminal, which the driver cannot know of, is not.
      int64_t bySender = 0;
      for (const TerminalOp& other : ops)
        if (other.refund && other.succeeds && other.refundOfTx == op.refundOfTx) bySender += other.amount;
      if (bySender + op.amount > paid->amount)
        violations.push_back("refunds " + std::to_string(bySender + op.amount) + " sent for payment " + paid->tx +
                             " of " + std::to_string(paid->amount));
      if (paid->refunded + op.amount > paid->amount) return ok("{}", 102);
    }
    op.order = ops.size() + 1;
    ops.push_back(op);
    return deliver(ok("{\"processId\":\"" + op.processId + "\"}"));
  }

  HttpResult status(const std::string& processId, uint64_t tick) {
    if (duringPoll && chance(2)) duringPoll();
    TerminalOp* op = byProcess(processId);
    if (!op) return ok("{}", 101);
    if (faultsOn && chance(4)) return deliver(ok("{\"status\":\"unknown\"}"));
    if (op->doneAt > tick) return deliver(ok("{\"status\":\"process\",\"subStatus\":\"wait\"}"));
    if (!op->succeeds) return deliver(ok("{\"status\":\"fail\",\"subStatus\":\"declined\",\"message\":\"no\"}"));
    if (op->refund) settleRefund(*op);
    const std::string method = op->refund ? "card" : "card";
    return deliver(ok("{\"status\":\"success\",\"transactionId\":\"" + op->tx +
                      "\",\"chequeInfo\":{\"method\":\"" + method + "\",\"cardMask\":\"4400****1111\"}}"));
  }

  // A refund takes money back once, when it ends; more than the payment is a fault of its sender.
 public:
  void settleRefund(TerminalOp& op) {
    if (op.refunded != 0) return;  // counted
    op.refunded = 1;
    TerminalOp* paid = paymentByTx(op.refundOfTx);
    if (!paid) return;
    paid->refunded = std::min(paid->amount, paid->refunded + op.amount);
  }

 private:

  std::mt19937_64& random_;
};

// ---- The machine: files, locks, clocks, processes, all in memory.
class SimEnv : public Env {
 public:
  SimEnv(std::mt19937_64& random, SimTerminal& terminal) : random_(random), terminal_(terminal) {}

  int process = 1;               // the process now running
  std::set<int> dead;            // processes killed; their locks are free
  bool faultsOn = true;
  int64_t now = 1797000000;      // calendar seconds
  uint64_t tick = 5000000;       // monotonic ms
  int syncs = 0;                 // flushes asked for
  std::map<std::u16string, std::string> files;

  std::u16string dataFolder() override { return u"/sim"; }
  std::u16string dataFolderOrigin() override { return u"папка симуляции"; }
  bool environmentVariable(const char16_t*, std::u16string&) override { return false; }
  std::u16string machineDataFolder() override { return u"/sim"; }
  std::u16string userFolder() override { return u"/sim"; }
  bool probeWritable(const std::u16string&) override { return true; }
  bool secureFolder(const std::u16string&, FolderRefusal&) override { return true; }
  Status readOwnFile(const std::u16string& path, std::string& contents) override {
    return readWholeFile(path, contents);
  }

  Status readWholeFile(const std::u16string& path, std::string& contents) override {
    alive();
    if (path == u"/etc/machine-id") {
      contents = "0123456789abcdef0123456789abcdef\n";
      return Status();
    }
    const auto it = files.find(path);
    if (it == files.end()) return Missing;
    contents = it->second;
    return Status();
  }
  Status updateFile(const std::u16string& path, const FileUpdate& update) override {
    ++syncs;
    ++syncs;
    return replace(path, update);
  }
  Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    return replace(path, update);
  }
  // The driver log: kept only when a schedule is traced.
  Status appendToFile(const std::u16string&, const std::string& bytes) override {
    if (trace) trace->push_back("    log p" + std::to_string(process) + ": " + bytes.substr(0, bytes.size() - 2));
    return Status();
  }
  std::vector<std::string>* trace = nullptr;
  Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    if (silenced()) return Status();
    writePoint();
    if (dropAppends) return Status();  // a planted fault: a disk that loses what it says it wrote
    if (faultsOn && chance(1)) return Refused;  // the disk refused it
    if (faultsOn && chance(1)) {
      // Torn: the process dies in the middle of its write.
      files[path] += bytes.substr(0, random_() % (bytes.size() + 1));
      throw Killed{};
    }
    files[path] += bytes;
    if (flush) ++syncs;
    afterWrite();
    return Status();
  }
  Status createFolder(const std::u16string&) override { return Status(); }
  Status createFolders(const std::u16string&) override { return Status(); }
  std::vector<std::u16string> listFiles(const std::u16string&) override { return {}; }
  Status removeFile(const std::u16string& path) override {
    if (silenced()) return Status();
    alive();
    files.erase(path);
    return Status();
  }
  Status lockFile(const std::u16string& path, unsigned waitMs, std::unique_ptr<FileLock>& lock) override {
    lock.reset();
    if (silenced()) return Held;
    alive();
    auto it = locks_.find(path);
    if (it != locks_.end() && !dead.count(it->second.process) && it->second.count > 0) {
      tick += waitMs;
      return Held;
    }
    locks_[path] = Holder{process, 1};
    files.emplace(path, "");
    lock = std::make_unique<Lock>(*this, path, process);
    return Status();
  }
  int64_t nowSeconds() override { return now; }
  uint64_t tickMs() override { return tick; }
  LocalTime localTimeNow() override { return LocalTime{2026, 12, 16, 12, int((tick / 60000) % 60), 0, 0}; }
  // The machine's own rules: the terminal dates its tokens decades ahead, so no zone changes a step.
  bool localTimeToSeconds(const LocalTime& local, int64_t& seconds) override {
    return Env::Default().localTimeToSeconds(local, seconds);
  }
  std::u16string computerName() override { return u"SIM"; }
  void sleepMs(uint32_t milliseconds) override {
    alive();
    tick += milliseconds;
    now += milliseconds / 1000;
  }
  HttpResult httpExchange(const HttpRequest& request) override {
    alive();
    tick += 5;
    return terminal_.exchange(request, tick);
  }

  // From now on the schedule kills the running process at its k-th write (0: never).
  int killAtWrite = 0;
  // The objects of killed processes are destroyed at the end of a schedule: nothing they do then
  // reaches the disk (a dead process writes nothing).
  bool inert = false;
  bool dropAppends = false;

 private:
  struct Holder {
    int process;
    int count;
  };
  const Status Missing{Status::Reason::NotFound, 0};
  const Status Refused{Status::Reason::Other, 0};
  const Status Held{Status::Reason::InUse, 0};
  class Lock : public FileLock {
   public:
    Lock(SimEnv& env, std::u16string path, int process) : env_(env), path_(std::move(path)), process_(process) {}
    ~Lock() override {
      auto it = env_.locks_.find(path_);
      if (it != env_.locks_.end() && it->second.process == process_) env_.locks_.erase(it);
    }

   private:
    SimEnv& env_;
    std::u16string path_;
    int process_;
  };

  bool chance(int percent) { return int(random_() % 100) < percent; }
  bool silenced() const { return inert && dead.count(process); }
  void alive() {
    if (dead.count(process) && !inert) throw Killed{};
  }
  void writePoint() {
    alive();

    if (killAtWrite > 0 && --killAtWrite == 0) {
      // Killed before or after this write: both are points a real process can die at.
      if (chance(50)) throw Killed{};
      pendingKill_ = true;
    }
  }
  Status replace(const std::u16string& path, const FileUpdate& update) {
    if (silenced()) return Status();
    writePoint();
    if (faultsOn && chance(1)) return Refused;
    const auto it = files.find(path);
    const std::string bytes = update(it == files.end() ? nullptr : &it->second);
    files[path] = bytes;
    afterWrite();
    return Status();
  }
  void afterWrite() {
    if (pendingKill_) {
      pendingKill_ = false;
      throw Killed{};
    }
  }

  std::mt19937_64& random_;
  SimTerminal& terminal_;
  std::map<std::u16string, Holder> locks_;
  bool pendingKill_ = false;
};

// ---- Cash desks, windows and cashiers.
class World {
 public:
  explicit World(uint64_t seed) : random_(seed), terminal_(random_), env_(random_, terminal_) {
    for (int desk = 0; desk < 2; ++desk)
      for (int window = 0; window < (desk == 0 ? 2 : 1); ++window) {
        Window w;
        w.desk = desk;
        windows_.push_back(std::move(w));
      }
    for (Window& w : windows_) start(w);
    terminal_.duringPoll = [this] { secondWindow(); };
  }
  ~World() {
    env_.inert = true;
    for (Window& w : windows_) {
      env_.process = w.process;
      w.driver.reset();
    }
    for (auto& [process, driver] : graveyard_) {
      env_.process = process;
      driver.reset();
    }
  }

  SimEnv& env() { return env_; }
  // Every step, cashier's press and driver log line, for a schedule that failed.
  void traceTo(std::vector<std::string>& lines) {
    trace_ = &lines;
    env_.trace = &lines;
  }

  // Runs steps random actions with faults, then a quiet end in which every desk settles, and
  // returns what went wrong (empty: nothing).
  std::vector<std::string> run(int steps) {
    for (int i = 0; i < steps; ++i) step();
    settle();
    env_.process = 0;
    check();
    for (const std::string& v : terminal_.violations) violations_.push_back(v);
    return violations_;
  }

 private:
  struct Window {
    int desk = 0;
    int process = 0;
    std::unique_ptr<PosDriver> driver;
    int customer = -1;
    int64_t amount = 0;
    std::u16string lastRefusal;
    int64_t lastRefusalNewest = 0;  // the desk's newest operation when the refused call began
    std::vector<std::string> toReverse;  // payments the cashier decided to refund, until done
  };
  struct Receipt {
    std::string reference;
    int desk;
    int customer;
    int64_t amount;
  };

  static const char* cashName(int desk) { return desk == 0 ? "KASSA1" : "KASSA2"; }

  void start(Window& w) {
    const int outer = env_.process;
    w.process = ++processes_;
    env_.process = w.process;
    w.driver = std::make_unique<PosDriver>(env_);
    w.driver->setParameter(u"Address", u"http://127.0.0.1:8080");
    w.driver->setParameter(u"CashName", utf8ToWide(cashName(w.desk)));
    w.driver->setParameter(u"OperationTimeoutSec", u"2");
    w.driver->setParameter(u"PollIntervalMs", u"200");
    w.driver->setParameter(u"LostLinkLimit", u"3");
    w.driver->setParameter(u"RequestTimeoutSec", u"1");
    env_.process = outer;
  }

  bool chance(int percent) { return int(random_() % 100) < percent; }
  size_t pick(size_t n) { return size_t(random_() % n); }

  // One platform call into a window's driver; a kill ends the call without an answer and the
  // window starts again in a new process, as the platform would after a crash.
  template <class F>
  bool call(Window& w, F f) {
    const int outer = env_.process;
    const int outerCustomer = terminal_.currentCustomer;
    env_.process = w.process;
    terminal_.currentCustomer = w.customer;
    bool ok = false;
    bool killed = false;
    try {
      w.driver->beginCall();
      ok = f();
    } catch (const Killed&) {
      killed = true;
    }
    if (killed) {
      note("  killed p" + std::to_string(w.process));
      kill(w);
    }
    env_.process = outer;
    terminal_.currentCustomer = outerCustomer;
    return ok;
  }

  // A window whose program died starts afresh: what its cashier was told before is told again
  // once, which is not a refusal "in a row".
  void kill(Window& w) {
    w.lastRefusal.clear();
    env_.dead.insert(w.process);
    graveyard_.emplace_back(w.process, std::move(w.driver));
    start(w);
  }

  void step() {
    env_.process = 0;  // the simulation itself, between calls
    Window& w = windows_[pick(windows_.size())];
    if (!w.toReverse.empty()) reverseDecided(w);
    env_.killAtWrite = chance(8) ? int(1 + pick(12)) : 0;
    const int action = int(pick(100));
    if (action < 55)
      pay(w);
    else if (action < 68)
      refund(w);
    else if (action < 78)
      emergency(w);
    else if (action < 86)
      call(w, [&] {
        std::u16string a, b;
        return w.driver->deviceTest(a, b);
      });
    else if (action < 92) {
      note("kill p" + std::to_string(w.process) + " between calls");
      kill(w);
    } else if (action < 96) {
      env_.now += chance(50) ? -3600 : 86400;  // the clock set back an hour, or a day ahead
      note("clock jump");
    }
    else
      env_.tick += 5000;  // the cashier waits
    env_.killAtWrite = 0;
  }

  // While one window polls, another one of the folder acts.
  void secondWindow() {
    if (nested_ || !chance(30)) return;
    nested_ = true;
    const int outer = env_.process;
    Window* other = nullptr;
    for (Window& w : windows_)
      if (w.process != outer && chance(60)) other = &w;
    if (other && chance(70)) pay(*other);
    else if (other) emergency(*other);
    nested_ = false;
  }

  void newCustomer(Window& w) {
    static const int64_t Amounts[] = {500, 990, 4200};
    w.customer = customers_++;
    w.amount = Amounts[pick(3)];
  }

  void pay(Window& w, int depth = 0) {
    if (w.customer < 0) newCustomer(w);
    PaymentOutputs out;
    note("pay " + std::string(cashName(w.desk)) + " p" + std::to_string(w.process) + " customer " +
         std::to_string(w.customer) + " " + std::to_string(w.amount) + " tick " + std::to_string(env_.tick));
    const int64_t newest = newestOperationOf(w.desk);
    const bool ok = call(w, [&] { return w.driver->payByCard(double(w.amount), out); });
    if (ok) {
      note("  -> paid " + wideToUtf8(out.referenceNumber));
      return received(w, out);
    }
    const std::u16string text = w.driver->lastError();
    note("  -> refused: " + wideToUtf8(text));
    const bool stale = text.find(u"Не удалось узнать у терминала исход предыдущей") != std::u16string::npos ||
                       text.find(u"не получен, и она могла пройти") != std::u16string::npos ||
                       text.find(u"другое окно") != std::u16string::npos;
    // The same text twice is a lock-out only when no newer operation of the desk (another window's
    // lost attempt, say) could have made the second refusal.
    if (stale && text == w.lastRefusal && newest == w.lastRefusalNewest)
      violations_.push_back("desk " + std::string(cashName(w.desk)) + " refused twice by one entry: " + wideToUtf8(text));
    w.lastRefusal = stale ? text : u"";
    w.lastRefusalNewest = newest;
    if (depth < 6) react(w, text, depth);
  }

  // The highest entry number of the desk in the operations log, read as plain text so that looking
  // changes nothing the driver sees.
  int64_t newestOperationOf(int desk) {
    std::string log;
    env_.readWholeFile(DataLayout(env_).operationsLog(), log);
    const std::string name = std::string("\"cashName\":\"") + cashName(desk) + "\"";
    int64_t newest = 0;
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      at = end + 1;
      const size_t seq = line.find("\"seq\":");
      if (seq != std::string::npos && line.find(name) != std::string::npos)
        newest = std::max<int64_t>(newest, std::atoll(line.c_str() + seq + 6));
    }
    return newest;
  }

  void received(Window& w, const PaymentOutputs& out) {
    w.lastRefusal.clear();
    const std::string reference = wideToUtf8(out.referenceNumber);
    if (!handed_.insert(reference).second)
      violations_.push_back("payment " + reference + " handed to two receipts");
    const TerminalOp* op = terminal_.paymentByTx(reference.size() > 4 ? reference.substr(4) : "");
    if (!op || !op->succeeds)
      violations_.push_back("receipt " + reference + " without a payment on the terminal");
    else if (op->customer != w.customer)
      violations_.push_back("customer " + std::to_string(op->customer) + "'s payment " + reference +
                            " handed to customer " + std::to_string(w.customer));
    receipts_.push_back(Receipt{reference, w.desk, w.customer, w.amount});
    w.customer = -1;
  }

  static std::string between(const std::u16string& text, const std::u16string& before, char16_t end) {
    const size_t at = text.find(before);
    if (at == std::u16string::npos) return "";
    const size_t from = at + before.size();
    return wideToUtf8(text.substr(from, text.find(end, from) - from));
  }

  // The operation numbers the driver has in its operations log, as the driver reads it.
  std::set<std::string> knownNumbers() {
    std::string text;
    env_.readWholeFile(DataLayout(env_).operationsLog(), text);
    LedgerState state;
    OperationLedger::parse(text, state);
    std::set<std::string> numbers;
    for (const LedgerEntry& e : state.entries) numbers.insert(e.processId);
    return numbers;
  }

  bool onReceipt(const std::string& reference) {
    for (const Receipt& r : receipts_)
      if (r.reference == reference) return true;
    return false;
  }

  // What a cashier does on reading a refusal: what the text says, checking the terminal where it
  // says to (the simulation knows what the terminal shows).
  void react(Window& w, const std::u16string& text, int depth) {
    const uint64_t tick = env_.tick;
    if (text.find(u"её отмена уже отправлена на терминал") != std::u16string::npos) {
      // Looks on the terminal whether the reversal went through; if not, refunds by the reference.
      const std::string reference = between(text, u"ссылочный номер ", u')');
      if (!reversalSeen(reference))
        if (TerminalOp* paid = terminal_.paymentByTx(reference.size() > 4 ? reference.substr(4) : ""))
          byHand(*paid, paid->amount - paid->refunded);
      return pay(w, depth + 1);
    }
    if (text.find(u"которую программа не получила") != std::u16string::npos ||
        text.find(u"могла её не получить") != std::u16string::npos) {
      const std::string reference = between(text, u"ссылочный номер ", u')');
      const TerminalOp* op = terminal_.paymentByTx(reference.size() > 4 ? reference.substr(4) : "");
      const bool ambiguous = text.find(u"могла её не получить") != std::u16string::npos;
      if (ambiguous && onReceipt(reference)) return pay(w, depth + 1);
      if (!ambiguous && op && op->customer == w.customer) return pay(w, depth + 1);  // hand it over
      // Reversed as the text says; when the emergency cancel refuses, by its reference.
      if (text.find(u"аварийной отменой") == std::u16string::npos || !emergency(w)) {
        w.toReverse.push_back(reference);
        reverseDecided(w);
      }
      return pay(w, depth + 1);
    }
    if (text.find(u"Не удалось узнать у терминала исход предыдущей оплаты") != std::u16string::npos) {
      const TerminalOp* op = terminal_.byProcess(between(text, u"(операция ", u')'));
      if (op && op->succeeds) return;  // it went through: wait, and the driver hands it over later
      return pay(w, depth + 1);
    }
    if (text.find(u"не получен, и она могла пройти") != std::u16string::npos) {
      // Looks on the terminal for that payment (this desk, that amount, on no receipt, not
      // reversed) and cancels it there if it took money.
      // The driver does not know its number: an operation whose number is in the operations log
      // is another one.
      const int64_t amount = std::stoll("0" + between(text, u"на оплату ", u' '));
      const std::set<std::string> known = knownNumbers();
      for (auto it = terminal_.ops.rbegin(); it != terminal_.ops.rend(); ++it)
        if (!it->refund && it->cashName == cashName(w.desk) && it->amount == amount && it->succeeds &&
            !known.count(it->processId) &&
            it->refunded == 0 && !it->cancelledByHand && !handed_.count("CARD" + it->tx)) {
          it->cancelledByHand = true;
          it->refunded = it->amount;
          note("  cancelled " + it->tx + " on the terminal by hand");
          break;
        }
      return pay(w, depth + 1);
    }
    if (text.find(u"повреждён") != std::u16string::npos) return pay(w, depth + 1);
    // The folder could not be written for a moment: pressed again.
    if (text.find(u"Не удалось записать файл операций") != std::u16string::npos) return pay(w, depth + 1);
    (void)tick;
  }

  // The refunds a cashier decided on are pressed again until the terminal takes them.
  void reverseDecided(Window& w) {
    std::vector<std::string> left;
    const std::vector<std::string> decided = std::move(w.toReverse);
    w.toReverse.clear();
    std::set<std::string> seen;
    for (const std::string& reference : decided) {
      if (reference.size() <= 4 || !seen.insert(reference).second) continue;
      // Already reversed, or a reversal of it is on its way through the terminal.
      bool reversing = false;
      for (const TerminalOp& op : terminal_.ops)
        reversing = reversing || (op.refund && op.succeeds && "CARD" + op.refundOfTx == reference);
      if (reversing) continue;
      if (!refundReference(w, reference, 0)) left.push_back(reference);
    }
    w.toReverse.insert(w.toReverse.end(), left.begin(), left.end());
  }

  void refund(Window& w) {
    std::vector<const Receipt*> mine;
    for (const Receipt& r : receipts_)
      if (r.desk == w.desk) mine.push_back(&r);
    if (mine.empty()) return pay(w);
    const Receipt& r = *mine[pick(mine.size())];
    refundReference(w, r.reference, chance(50) ? 0 : r.amount / 2);
  }

  bool refundReference(Window& w, const std::string& reference, int64_t amount, int depth = 0) {
    PaymentOutputs out;
    note("refund " + reference + " " + std::to_string(amount) + " at " + cashName(w.desk));
    const bool ok = call(w, [&] { return w.driver->refundOrCancel(double(amount), utf8ToWide(reference), out); });
    note(ok ? "  -> refunded" : "  -> refused: " + wideToUtf8(w.driver->lastError()));
    if (ok) {
      const std::string operation = wideToUtf8(out.operationId);
      if (!operation.empty() && !refundsHanded_.insert(operation).second)
        violations_.push_back("refund " + operation + " handed twice");
      return true;
    }
    const std::u16string text = w.driver->lastError();
    if (depth >= 4) return false;
    if (text.find(u"уже возвращена полностью") != std::u16string::npos) return true;
    if (text.find(u"На терминале прошла оплата") != std::u16string::npos) {
      react(w, text, depth + 1);
      return false;
    }
    if (text.find(u"На терминале прошёл возврат") != std::u16string::npos)
      return refundReference(w, reference, amount, depth + 1);
    if (text.find(u"уже возвращена полностью") != std::u16string::npos ||
        text.find(u"больше остатка") != std::u16string::npos)
      return true;  // nothing left to return through the driver
    if (text.find(u"исход предыдущего возврата") != std::u16string::npos ||
        text.find(u"Ответ терминала на возврат") != std::u16string::npos) {
      // Not sent again: the cashier looks at the terminal and returns the money there if the
      // earlier refund did not go through.
      if (!reversalSeen(reference))
        if (TerminalOp* paid = terminal_.paymentByTx(reference.substr(4)))
          byHand(*paid, amount > 0 ? amount : paid->amount - paid->refunded);
      return true;
    }
    return false;
  }

  // Emergency cancel. When its outcome is unknown, the cashier looks at the terminal and, when
  // the reversal did not go through there, cancels the payment on the terminal itself.
  bool emergency(Window& w) {
    if (emergencyOnce(w)) return true;
    const std::u16string text = w.driver->lastError();
    if (text.find(u"Исход операции неизвестен") == std::u16string::npos &&
        text.find(u"уже отправлена на терминал") == std::u16string::npos)
      return false;
    TerminalOp* last = nullptr;
    for (TerminalOp& op : terminal_.ops)
      if (!op.refund && op.succeeds && op.cashName == cashName(w.desk) && !op.cancelledByHand) last = &op;
    if (last && !reversalSeen("CARD" + last->tx)) byHand(*last, last->amount - last->refunded);
    return true;
  }

  // Whether the terminal shows a reversal of the payment that went (or is going) through.
  bool reversalSeen(const std::string& reference) const {
    for (const TerminalOp& op : terminal_.ops)
      if (op.refund && op.succeeds && "CARD" + op.refundOfTx == reference) return true;
    return false;
  }

  // The cashier returns money on the terminal itself, outside the driver.
  void byHand(TerminalOp& payment, int64_t amount) {
    if (amount <= 0) return;
    payment.refunded += amount;
    payment.cancelledByHand = payment.refunded >= payment.amount;
    note("  refunded " + std::to_string(amount) + " of " + payment.tx + " on the terminal by hand");
  }

  bool emergencyOnce(Window& w) {
    const size_t before = terminal_.ops.size();
    // What the terminal shows as this desk's last payment now.
    const TerminalOp* last = nullptr;
    for (const TerminalOp& op : terminal_.ops)
      if (!op.refund && op.succeeds && op.cashName == cashName(w.desk) && !op.cancelledByHand) last = &op;
    const std::string lastTx = last ? last->tx : "";
    const int64_t lastRefunded = last ? last->refunded : 0;
    note("emergency " + std::string(cashName(w.desk)) + " p" + std::to_string(w.process) + " last " + lastTx);
    if (!call(w, [&] { return w.driver->emergencyCancel(); })) {
      note("  -> refused: " + wideToUtf8(w.driver->lastError()));
      return false;
    }
    for (size_t i = before; i < terminal_.ops.size(); ++i) {
      const TerminalOp& op = terminal_.ops[i];
      if (!op.refund || op.cashName != cashName(w.desk)) continue;
      if (op.refundOfTx != lastTx)
        violations_.push_back("emergency cancel at " + std::string(cashName(w.desk)) + " reversed " + op.refundOfTx +
                              ", the last payment there was " + (lastTx.empty() ? "none" : lastTx));
      else if (lastRefunded != 0)
        violations_.push_back("emergency cancel reversed " + lastTx + " a second time");
    }
    return true;
  }

  // No more faults: every desk gets to its next customer, as the next morning would.
  void settle() {
    terminal_.faultsOn = false;
    env_.faultsOn = false;
    env_.killAtWrite = 0;
    terminal_.duringPoll = nullptr;
    for (int round = 0; round < 4; ++round) {
      env_.tick += 20000;
      for (Window& w : windows_) {
        call(w, [&] {
          std::u16string a, b;
          return w.driver->deviceTest(a, b);
        });
        reverseDecided(w);
        pay(w);
      }
    }
  }

  void check() {
    terminal_.settleDue(env_.tick);
    // Every payment the terminal took is on exactly one receipt, or reversed, or announced to a
    // cashier and journalled.
    std::string log;
    env_.readWholeFile(DataLayout(env_).operationsLog(), log);
    LedgerState ledger;
    OperationLedger::parse(log, ledger);
    std::string journal;
    env_.readWholeFile(DataLayout(env_).paymentsFile(), journal);
    for (const TerminalOp& op : terminal_.ops) {
      if (op.refund || !op.succeeds || op.refunded >= op.amount) continue;
      const std::string reference = "CARD" + op.tx;
      if (handed_.count(reference)) continue;
      bool announced = false;
      for (const LedgerEntry& e : ledger.entries)
        announced = announced || (e.reference == reference && e.state == EntryState::Announced);
      const bool journalled = journal.find("\"key\":\"" + reference + "\"") != std::string::npos;
      if (!announced || !journalled)
        violations_.push_back("payment " + reference + " of " + std::to_string(op.amount) +
                              " neither on a receipt nor reversed nor announced" + (journalled ? "" : " (not journalled)"));
    }
    // No customer paid twice.
    std::map<int, int64_t> net;
    std::map<int, int64_t> owed;
    for (const TerminalOp& op : terminal_.ops)
      if (!op.refund && op.succeeds) {
        net[op.customer] += op.amount - op.refunded;
        owed[op.customer] = op.amount;
      }
    for (const auto& [customer, paid] : net)
      if (paid > owed[customer])
        violations_.push_back("customer " + std::to_string(customer) + " charged " + std::to_string(paid) + " for " +
                              std::to_string(owed[customer]));
  }

  std::mt19937_64 random_;
  SimTerminal terminal_;
  SimEnv env_;
  std::vector<Window> windows_;
  std::vector<std::pair<int, std::unique_ptr<PosDriver>>> graveyard_;
  std::vector<Receipt> receipts_;
  std::set<std::string> handed_;
  std::set<std::string> refundsHanded_;
  int processes_ = 0;
  int customers_ = 0;
  bool nested_ = false;
  std::vector<std::string> violations_;
  std::vector<std::string>* trace_ = nullptr;
  void note(const std::string& line) {
    if (trace_) trace_->push_back(line);
  }
};

}  // namespace tavenor::simulation
