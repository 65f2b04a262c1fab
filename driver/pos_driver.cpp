#include "driver/pos_driver.h"

#include <new>

#include "base/log.h"
#include "base/text.h"
#include "driver/client_factory.h"

namespace tavenor {

PosDriver::PosDriver() { setLogSwitch(true); }

PosDriver::~PosDriver() = default;

namespace {

struct NumericSetting {
  std::u16string_view key;
  int32_t DriverSettings::*field;
  int32_t fallback, minimum, maximum;
};

constexpr NumericSetting NumericSettings[] = {
    {u"pollintervalms", &DriverSettings::pollIntervalMs, 1000, 1, 10000},
    {u"registertimeoutsec", &DriverSettings::registerTimeoutSec, 180, 1, 600},
    {u"operationtimeoutsec", &DriverSettings::operationTimeoutSec, 300, 1, 900},
    {u"connecttimeoutsec", &DriverSettings::connectTimeoutSec, 5, 1, 60},
    {u"requesttimeoutsec", &DriverSettings::requestTimeoutSec, 15, 1, 120},
    {u"lostlinklimit", &DriverSettings::lostLinkLimit, 20, 1, 1000},
};

}  // namespace

bool PosDriver::setParameter(std::u16string_view name, std::u16string_view value) {
  const std::u16string key = toLowerAscii(name);
  if (key == u"address") {
    settings_.address = trimSpaces(value);
    dropClient();
  } else if (key == u"cashname") {
    settings_.cashName = trimSpaces(value);
    dropClient();
  } else if (key == u"logenabled") {
    setLogSwitch(parseFlag(value));
  } else {
    for (const NumericSetting& setting : NumericSettings) {
      if (key == setting.key) {
        settings_.*setting.field = parseBoundedInt(value, setting.fallback, setting.minimum, setting.maximum);
        dropClient();
        break;
      }
    }
  }
  return true;
}

TerminalClient& PosDriver::terminalClient() {
  if (!client_) {
    client_ = makeTerminalClient(settings_);
    if (!client_) throw std::bad_alloc();
  }
  return *client_;
}

void PosDriver::dropClient() { client_.reset(); }

bool PosDriver::fail(std::u16string_view text) {
  lastError_.assign(text);
  return false;
}

void PosDriver::clearError() { lastError_.clear(); }

}  // namespace tavenor
