// The emulated terminal: registered cash desks and their sessions, card operations, transactions
// and refunds. It knows nothing of HTTP: each API call takes the decoded query values and the
// access token, and returns the HTTP status and JSON body the terminal answers with.
//
// Thread safety: every member may be called from any thread at any time (the HTTP server runs a
// thread pool). One mutex guards the whole state. registerCash() blocks until the registration is
// allowed, rejected, cancelled by reset(), given up after MaxRegisterHoldMs, or stop() is called;
// it waits on a condition variable and holds no lock while waiting.
#pragma once

#include "outcome.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavenor::emulator {

struct ApiReply {
  int httpStatus = 200;
  int statusCode = 0;
  std::string body;
};

struct DeviceIdentity {
  std::string serialNum = "EMU00000001";
  std::string terminalId = "10000001";
  std::string posNum = "1";
};

struct ModelSettings {
  Outcome autoOutcome;        // how operations end when nothing is queued
  int registerDelayMs = 200;  // negative: only the control interface allows
  long long tokenLifetimeSec = 86400;
  bool allowReregister = false;  // false: a known name is refused with 105 "already"
  DeviceIdentity device;
};

// The terminal's statusCode values that the emulator answers with.
inline constexpr int CodeOk = 0;
inline constexpr int CodeOperationNotFound = 101;
inline constexpr int CodeBadRequest = 102;
inline constexpr int CodeRefused = 103;
inline constexpr int CodeTransactionNotFound = 104;
inline constexpr int CodeAlreadyRegistered = 105;
inline constexpr int CodeBusy = 107;
inline constexpr int CodeSessionRefused = 401;

// A held registration is answered with CodeRefused after this long at the latest.
inline constexpr int MaxRegisterHoldMs = 600000;
// How often a held registration checks that its client still waits.
inline constexpr int ClientCheckMs = 100;

class TerminalModel {
 public:
  explicit TerminalModel(ModelSettings settings);

  // The terminal API. accessToken is the "accesstoken" header (empty when missing).
  // clientGone, when given, is asked while the registration is held: once it says the client
  // has gone, the registration is abandoned (shown as such, and no longer allowable).
  ApiReply registerCash(const std::string& name, std::function<bool()> clientGone = nullptr);
  ApiReply revoke(const std::string& name, const std::string& refreshToken);
  ApiReply deviceInfo(const std::string& accessToken);
  ApiReply payment(const std::string& accessToken, const std::string& amount);
  ApiReply refund(const std::string& accessToken, const std::string& amount, const std::string& method,
                  const std::string& transactionId);
  ApiReply status(const std::string& accessToken, const std::string& processId, bool actualize);

  // Control. A name (or id) that is empty (or 0) selects every pending registration, every
  // cash desk. The counts say how many were affected.
  int decideRegistrations(const std::string& name, long long id, bool allow);
  void queueOutcome(const Outcome& outcome, int count);
  // Ends a running operation (empty processId: the running one) or resolves an unknown one.
  bool resolve(const std::string& processId, const Outcome& outcome, std::string& error);
  int expireSessions(const std::string& name);
  int revokeSessions(const std::string& name);
  ModelSettings settings() const;
  void setSettings(const ModelSettings& settings);
  // Everything above as one JSON object (tokens are not shown).
  std::string stateJson();
  // Forgets registrations, sessions, operations, transactions and queued outcomes; settings go
  // back to those given at construction. Held registrations are answered as cancelled.
  void reset();
  // Ends every wait (held registrations, sleepUnlessStopped) for good.
  void stop();
  // Sleeps for ms unless stop() comes first; false when stopped.
  bool sleepUnlessStopped(int ms);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { Running, Unknown, Ended };
  enum class RegistrationState { Pending, Allowed, Rejected, Expired, Cancelled, Abandoned };

  struct Cash {
    std::string name;
    std::string accessToken;
    std::string refreshToken;
    std::string expirationDate;
    Clock::time_point expiresAt;
  };
  struct Registration {
    long long id = 0;
    std::string name;
    RegistrationState state = RegistrationState::Pending;
    Clock::time_point created;
  };
  struct Transaction {
    std::string id;
    std::string method;
    std::string cardMask;
    long long amount = 0;
    long long refunded = 0;
    bool isRefund = false;
    std::string processId;
  };
  struct Operation {
    std::string processId;
    bool isRefund = false;
    std::string refundOf;
    long long amount = 0;
    Outcome outcome;
    Clock::time_point started;
    std::string startedAt;  // local "HH:MM:SS", for people reading the state
    Phase phase = Phase::Running;
    bool success = false;
    std::string subStatus, message, transactionId, method, cardMask, rrn, authorizationCode, orderNumber;
  };

  bool checkSession(const std::string& accessToken, ApiReply& refusal) const;
  ApiReply issueTokens(const std::string& name);
  ApiReply startOperation(long long amount, const std::string& refundOf);
  Operation* findOperation(const std::string& processId);
  Operation* runningOperation();
  void settle(Operation& op);
  void finish(Operation& op, const Outcome& outcome);
  void succeed(Operation& op, const Outcome& outcome);
  void fail(Operation& op, const std::string& subStatus, const std::string& message);
  // The operation as /v2/status shows it; `forState` adds what only the state view needs (the
  // transaction id even when the answer leaves it out, the payment a refund is against, the start
  // time, and the outcome a running operation waits for).
  std::string operationData(const Operation& op, bool forState = false) const;
  std::string newTransactionId() const;
  Registration* findRegistration(long long id);
  void trimHistory();

  const ModelSettings initial_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  ModelSettings settings_;
  std::map<std::string, Cash> cashes_;
  std::vector<Registration> registrations_;
  std::vector<Operation> operations_;
  std::map<std::string, Transaction> transactions_;
  std::vector<Outcome> queued_;
  long long nextRegistrationId_ = 0;
};

}  // namespace tavenor::emulator
