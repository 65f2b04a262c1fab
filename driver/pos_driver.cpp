#include "driver/pos_driver.h"

#include <new>

#include "base/log.h"
#include "base/text.h"
#include "driver/client_factory.h"
#include "driver/setting_notes.h"
#include "terminal/terminal_client.h"

namespace tavenor {

PosDriver::PosDriver(Env& env) : env_(env), recovery_(env) { setLogSwitch(true); }

PosDriver::~PosDriver() = default;

namespace {

// The default of each setting is its initial value in DriverSettings: a text that is not a
// number brings the setting back to it.
struct NumericSetting {
  std::u16string_view key, name;
  int32_t DriverSettings::*field;
  int32_t minimum, maximum;
};

constexpr NumericSetting NumericSettings[] = {
    {u"pollintervalms", u"PollIntervalMs", &DriverSettings::pollIntervalMs, 1, 10000},
    {u"registertimeoutsec", u"RegisterTimeoutSec", &DriverSettings::registerTimeoutSec, 1, 600},
    {u"operationtimeoutsec", u"OperationTimeoutSec", &DriverSettings::operationTimeoutSec, 1, 900},
    {u"connecttimeoutsec", u"ConnectTimeoutSec", &DriverSettings::connectTimeoutSec, 1, 60},
    {u"requesttimeoutsec", u"RequestTimeoutSec", &DriverSettings::requestTimeoutSec, 1, 120},
    {u"lostlinklimit", u"LostLinkLimit", &DriverSettings::lostLinkLimit, 1, 1000},
};

int32_t defaultOf(const NumericSetting& setting) {
  static const DriverSettings Defaults;
  return Defaults.*setting.field;
}

}  // namespace

bool PosDriver::setParameter(std::u16string_view name, std::u16string_view value) {
  const std::u16string key = toLowerAscii(name);
  if (key == u"address") {
    settings_.address = trimSpaces(value);
    noteAddress(env_, settings_.address);
    dropClient();
  } else if (key == u"cashname") {
    settings_.cashName = trimSpaces(value);
    noteCashName(env_, settings_.cashName);
    dropClient();
  } else if (key == u"logenabled") {
    setLogSwitch(parseFlag(value));
  } else if (key == u"logretentiondays") {
    // Process-wide like the log itself; it changes nothing the client holds.
    const int32_t days = parseBoundedInt(value, DefaultLogRetentionDays, MinLogRetentionDays, MaxLogRetentionDays);
    setLogRetentionDays(days);
    noteNumber(env_, u"LogRetentionDays", value, days, DefaultLogRetentionDays, MinLogRetentionDays,
               MaxLogRetentionDays);
  } else {
    const NumericSetting* found = nullptr;
    for (const NumericSetting& setting : NumericSettings)
      if (key == setting.key) found = &setting;
    if (!found) {
      noteUnknownSetting(env_, name);
      return true;
    }
    const int32_t fallback = defaultOf(*found);
    const int32_t stored = parseBoundedInt(value, fallback, found->minimum, found->maximum);
    settings_.*found->field = stored;
    noteNumber(env_, found->name, value, stored, fallback, found->minimum, found->maximum);
    dropClient();
  }
  return true;
}

TerminalClient& PosDriver::terminalClient() {
  if (!client_) {
    client_ = makeTerminalClient(env_, settings_);
    if (!client_) throw std::bad_alloc();
  }
  return *client_;
}

void PosDriver::dropClient() { client_.reset(); }

Desk PosDriver::desk() {
  TerminalClient& client = terminalClient();
  return Desk{wideToUtf8(client.host()) + ":" + std::to_string(client.port()), client.effectiveCashName()};
}

bool PosDriver::fail(std::u16string_view text) {
  lastError_.assign(text);
  return false;
}

void PosDriver::clearError() { lastError_.clear(); }

}  // namespace tavenor
