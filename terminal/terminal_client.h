// The driver's single point of contact with the Smart POS terminal's local REST API.
//
// A client is built from a copy of the driver's connection settings and keeps them for its whole
// life; the driver discards it and builds a new one when a setting changes. Construction derives
// host, port and scheme from the address and loads the session file of this endpoint and cash
// name; nothing is sent until a request is made. Every exchange passes through sendRequest over
// the Env's HTTP exchange; the Env also holds the session file, the clocks and the log.
//
// Threads: none of its own and no locks; one caller at a time. Every operation is synchronous and
// may block for up to its time-out (registration up to registerTimeoutSec, a card operation up to
// operationTimeoutSec plus one poll). Failures are never thrown: operations return false with a
// Russian text for the cashier, or an OperationResult whose error says what happened.
//
// Secrets: tokens are never logged and never stored in the clear (the session file holds them
// protected, bound to this machine). A terminal reached over HTTPS is pinned to the public key it
// presented first; a different key fails every exchange without believing its reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/env.h"
#include "base/json.h"
#include "terminal/driver_settings.h"
#include "terminal/format_text.h"
#include "base/http.h"
#include "terminal/session_store.h"
#include "terminal/terminal_reply.h"

namespace tavenor {

struct DeviceInfo {
  std::string serialNum;
  std::string terminalId;
  std::string posNum;
};

// What became of a terminal operation, judged once, where the terminal's reply is read.
enum class Outcome {
  Succeeded,  // the terminal reported success with everything the receipt needs
  Failed,     // certainly not carried out: declined, cancelled, or refused before it started
  Running,    // the terminal reports it as still going on (a status look only)
  Unknown,    // it may have been carried out all the same: the answer to its start or to its
              // status requests was lost or unreadable, or it outlived the operation time-out.
              // The cashier's text then says so, and the driver keeps the operation to ask the
              // terminal about it later.
};

// The outcome of one terminal operation (payment or refund). Owns its texts.
struct OperationResult {
  Outcome outcome = Outcome::Failed;
  std::u16string error;  // text for the cashier unless Succeeded
  std::string method;    // the terminal's word, lower-cased (see payment_method.h)
  std::string transactionId;
  std::string cardMask;
  std::string authorizationCode;
  std::string processId;

  bool ok() const { return outcome == Outcome::Succeeded; }
};

// The start of a card operation: the terminal's processId once it accepted the operation;
// otherwise failure says why (Outcome::Unknown when the request went out and no answer that the
// terminal refused it came back, so that it may be running there).
struct OperationStart {
  std::string processId;
  OperationResult failure;
};

// The Russian text for a declined operation.
std::u16string declineText(const std::string& subStatus, const std::string& message);

// Appended to every text of an operation whose outcome is not known: the customer may have paid,
// only the terminal can tell, and repeating the operation is the one way on that neither loses
// the payment nor takes it twice (the driver asks the terminal before it sends anything).
constexpr char16_t CheckTerminalAdvice[] =
    u" Исход операции неизвестен: не оформляйте её вручную, а повторите — драйвер сначала узнает у терминала, "
    u"прошла ли она, и не проведёт её дважды.";

class TerminalClient {
 public:
  // Copies the settings, parses the address and loads the session file. Never fails. env (the
  // files, clocks and log) must outlive the client.
  TerminalClient(Env& env, const DriverSettings& settings);

  // The cash name as the terminal sees it: letters, digits, '-' and '_' of the setting, else
  // "PC-" and the computer's name; at most 32 ASCII bytes. Computed anew at every use.
  std::string effectiveCashName() const;

  // One exchange, over the remembered scheme or, while none is known, over HTTP and then HTTPS.
  // True when an HTTP response arrived (any status; the caller judges reply.statusCode). False
  // when none came: reply.transportError says why. path begins with "/"; query is already
  // percent-encoded, without "?", possibly empty; withAuth sends the session's headers.
  bool sendRequest(const std::string& path, const std::string& query, bool withAuth, int32_t receiveTimeoutMs,
                   TerminalReply& reply);

  // Makes sure of a fresh session: the stored one, a revoke, or a registration that the cashier
  // may have to allow on the terminal. force: the terminal refused the current access token.
  // Processes sharing the session file renew one at a time under its lock and take a session
  // another one saved meanwhile. On false failureMessage holds the reason.
  bool ensureSession(bool force, std::u16string& failureMessage);
  // A session-bearing request: session first, then the request with the token; a refused session
  // is renewed once and the request repeated once. True when the terminal answered.
  bool sendAuthorized(const std::string& path, const std::string& query, int32_t receiveTimeoutMs, TerminalReply& reply,
                      std::u16string& failureMessage);

  // Asks the terminal who it is and remembers its identifier in the session.
  bool getDeviceInfo(DeviceInfo& info, std::u16string& failureMessage);
  // Starts a payment of a whole amount of tenge, or a refund of an earlier operation ("qr",
  // "card" or "alaqan" and its transaction identifier): the start request alone. The caller
  // writes the operation down before and follows it with pollOperation.
  OperationStart startPayment(int64_t amount);
  OperationStart startRefund(int64_t amount, const std::string& method, const std::string& transactionId);
  // Polls the operation's status until success, failure, the operation time-out or a lost link.
  OperationResult pollOperation(const std::string& processId);
  // One status request (and a refresh when the terminal reports the status as unknown), no loop:
  // how an operation started earlier, perhaps by another process, stands now. Any outcome,
  // Running included; Unknown when no readable status came.
  OperationResult checkOperation(const std::string& processId);

  // The session file of this endpoint and cash name.
  std::u16string sessionFilePath() const;
  // Takes the tokens of a register or revoke reply's "data" and writes the session file. False,
  // and nothing changed, when it holds no usable access token. A failed write leaves the tokens
  // in memory and marks them unsaved: ensureSession then tries the write again before anything
  // else and refuses to go on while it fails.
  bool applyTokens(const JsonValue& data);
  // Whether tokens the terminal handed out are held in memory only.
  bool tokensUnsaved() const { return !tokensSaved_; }

  const DriverSettings& settings() const { return settings_; }
  const TerminalSession& session() const { return session_; }
  const std::u16string& host() const { return host_; }
  uint32_t port() const { return port_; }
  bool schemeFixed() const { return schemeFixed_; }

 private:
  void parseAddress();
  void loadSession();
  // Writes the record to the session file; fails (with a log line) when it could not be written.
  Status saveSession() const;
  std::string sessionContent(bool& lost) const;
  // A trial replace of the session file, made before registering: a registration whose tokens
  // cannot be kept must not be made, since the terminal counts the cash desk as registered.
  Status sessionFileWritable() const;
  // Texts for the cashier, naming the data folder and why it could not be written: the trial
  // write failed, nothing was registered; or the terminal answered and the tokens could not be
  // saved (tokensSaved_ says why).
  std::u16string unwritableFolderText(const Status& why) const;
  std::u16string unsavedTokensText() const;
  // After new tokens were taken: true when they are in the file, else the text and a log line.
  bool tokensKept(std::u16string& failureMessage);
  // The session file as it is now; false when it is missing or unreadable.
  bool readSessionFile(TerminalSession& session) const;
  // Under the session lock: takes the tokens another process of this cash desk saved since this
  // one read them, instead of renewing (which would revoke that process's tokens). stale: the
  // access token the terminal refused (empty when none was refused).
  bool adoptRenewedSession(const std::string& stale);
  HttpRequest buildRequest(const std::string& target, bool secure, bool withAuth, int32_t receiveTimeoutMs) const;
  void takeResponse(const HttpResult& result, bool secure, const std::string& path, TerminalReply& reply);
  bool registerCash(std::u16string& failureMessage);
  bool sendAuthorizedOnce(const std::string& path, const std::string& query, int32_t receiveTimeoutMs,
                          TerminalReply& reply, std::u16string& failureMessage);
  OperationStart startOperation(const char* path, const std::string& query);
  // Reads a status reply (statusCode 0) that is not refreshed any more into result: Succeeded with
  // the receipt data, Failed with the text, Running, or Unknown (a success that cannot be believed).
  void judgeStatus(const JsonValue& data, const std::string& processId, OperationResult& result) const;
  // The status request and, when the status is "unknown", the refresh: always when lastRefresh is
  // null, else at most every 10 s (it keeps the tick of the last one). The reply that stands;
  // false when the status request got no reply (failureMessage says why).
  bool askStatus(const std::string& query, std::optional<uint64_t>* lastRefresh, TerminalReply& reply,
                 std::u16string& failureMessage);
  int32_t requestTimeoutMs() const;

  Env& env_;
  DriverSettings settings_;
  TerminalSession session_;
  std::u16string host_;
  uint32_t port_ = 8080;
  bool schemeFixed_ = false;
  bool endpointLogged_ = false;  // the first exchange names address, port and scheme in the log
  Status tokensSaved_;           // failed: the terminal's latest tokens are not in the session file
};

// Whether a value from a terminal reply can travel in a request header: no byte below 0x20 and
// no 0x7F, which could split the request's headers.
bool isHeaderSafe(const std::string& value);

}  // namespace tavenor
