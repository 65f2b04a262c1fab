// The driver object behind one add-in object: its connection settings, the terminal client built
// from them on first use, the text of the last failure and the payments made through it. Every platform method is one
// operation here. Calls arrive one at a time (the add-in boundary never overlaps them), so the
// driver takes no lock; it starts no thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "base/env.h"
#include "driver/operation_ledger.h"
#include "driver/operation_recovery.h"
#include "driver/payment_journal.h"
#include "tavenor_version.h"
#include "terminal/driver_settings.h"
#include "terminal/endpoint.h"

namespace tavenor {

class TerminalClient;
struct OperationResult;

// Frees a client; defined beside the code that builds one (client_factory.cpp), where the type is
// complete.
struct TerminalClientDeleter {
  void operator()(TerminalClient* client) const;
};
using TerminalClientPtr = std::unique_ptr<TerminalClient, TerminalClientDeleter>;

// The texts a card operation hands back to the platform, in the order the platform expects them.
struct PaymentOutputs {
  std::u16string card;             // masked card number or the payment method
  std::u16string operationId;      // the terminal's processId
  std::u16string referenceNumber;  // what the platform passes back to refund or cancel
  std::string referenceKey;        // the same reference in UTF-8, as the journal files it
  std::u16string authorizationCode;
};

class PosDriver {
 public:
  // Interface revision and version the platform asks for.
  static constexpr int32_t InterfaceRevision = 2005;
  static constexpr std::u16string_view Version = u"" TAVENOR_VERSION;
  // Identifier handed out by a successful connect.
  static constexpr std::u16string_view DeviceId = u"Tavenor";

  // Default settings, no client, empty last error; switches the process-wide driver log on (and
  // holds its lines until the first method that acts: LogControl). Files, clocks, log and terminal
  // exchanges all go through env, which must outlive the driver.
  explicit PosDriver(Env& env = Env::Default());
  // Releases the client and the texts; writes no file and sends nothing.
  ~PosDriver();
  PosDriver(const PosDriver&) = delete;
  PosDriver& operator=(const PosDriver&) = delete;

  // Stores one setting of the table (driver/setting_table.h) by name (A-Z folded, not trimmed);
  // unknown names change nothing. A setting of the driver object discards the client even when its
  // value did not change; a process-wide one leaves it. Always true.
  bool setParameter(std::u16string_view name, std::u16string_view value);

  // The client built from the current settings, built now if there is none. Throws
  // std::bad_alloc when it cannot be built (the add-in boundary turns that into an error text).
  TerminalClient& terminalClient();
  // Discards the client, if any; the next terminalClient() builds a new one.
  void dropClient();

  // Sets the last error and returns false, so that a failing operation can `return fail(...)`.
  bool fail(std::u16string_view text);
  void clearError();
  const std::u16string& lastError() const { return lastError_; }
  const DriverSettings& settings() const { return settings_; }
  Env& env() const { return env_; }
  // The in-memory journal, read from its file by the first card operation.
  PaymentJournal& journal() { return recovery_.journal(); }
  // Every platform call begins here, before the method runs: the answer to the previous call has
  // reached the platform.
  void beginCall() { recovery_.callBegins(); }

  // Checks that an address is set and hands out the device identifier (empty on failure).
  // Talks to no terminal.
  bool connect(std::u16string& deviceId);
  // Asks the terminal for its device information; description gets the operator's sentence,
  // secondText is always emptied.
  bool deviceTest(std::u16string& description, std::u16string& secondText);
  // Card operations: outputs are filled only on success; on failure lastError holds the reason.
  // A successful payment is journalled; a successful refund of a journalled payment flags it
  // reversed. Each blocks until the terminal has finished the operation or given up on it.
  bool payByCard(double amount, PaymentOutputs& outputs);
  // A reference the platform got from payByCard; an amount not above 0 (or not a number) refunds
  // the journalled amount of that payment.
  bool refundOrCancel(double amount, std::u16string_view reference, PaymentOutputs& outputs);
  // Reverses the newest journalled payment if it is fresh and not reversed yet.
  bool emergencyCancel();

  // A platform amount as whole tenge: positive, whole within 0.0001, below 2^63. On failure sets
  // lastError and leaves amount alone.
  bool checkAmount(double value, int64_t& amount);

  // The first method that acts has been called: the log setting the platform gave is final, so
  // the log lines held since the driver object was made are written now, or dropped when the log
  // is off (LogControl::settle).
  void settleLog();

  // Writes, once per driver object, the log line that tells support what runs here: version, OS,
  // data folder and why, log folder and retention, the settings in force (a secret one masked).
  // Called before the first method that acts, when the platform has sent its settings; ends the
  // log's hold first (settleLog).
  void writeStartLine();

  // The fixed refusals of the methods this terminal does not support.
  bool doAdditionalAction();
  bool preauthorization();

 private:
  // The terminal and cash name the current settings point at: one cash desk.
  Desk desk();
  // The start line's account of the driver object's settings.
  std::u16string settingsText() const;

  Env& env_;
  DriverSettings settings_;
  TerminalAddress address_;  // settings_.address read once, when it is set
  TerminalClientPtr client_;
  std::u16string lastError_;
  OperationRecovery recovery_;
  bool startLineWritten_ = false;
};

// Setting value helpers, exposed for their own tests.
// True for exactly "true", "1", "истина", "да", "yes" after trimming and folding A-Z.
bool parseFlag(std::u16string_view value);
// Leading decimal integer of the trimmed text, saturated to 32 bits and clamped to
// [minimum, maximum]; a text that is not a number (0 read from anything but "0") gives fallback.
int32_t parseBoundedInt(std::u16string_view value, int32_t fallback, int32_t minimum, int32_t maximum);

}  // namespace tavenor
