/*
 * Keeps the driver object's settings and the terminal client built from them. A setting is looked
 * up in the table, converted by its kind and stored; the client is then dropped, and the next
 * terminalClient() call builds one from the new values. The last error and the desk identity are
 * kept or derived here too, for the card operations to use.
 */
#include "driver/pos_driver.h"

#include <new>

#include "base/log.h"
#include "base/text.h"
#include "driver/client_factory.h"
#include "driver/setting_notes.h"
#include "driver/setting_table.h"
#include "terminal/terminal_client.h"

namespace tavenor {

PosDriver::PosDriver(Env& env) : env_(env), recovery_(env) { LogControl::process().driverMade(); }

PosDriver::~PosDriver() = default;

bool PosDriver::setParameter(std::u16string_view name, std::u16string_view value) {
  const Setting* setting = findSetting(name);
  if (setting == nullptr) {
    noteUnknownSetting(env_, name);
    return true;
  }
  int32_t number = 0;
  switch (setting->kind) {
    case SettingKind::Address:
      settings_.address = trimSpaces(value);
      address_ = parseTerminalAddress(settings_.address);
      noteAddress(env_, settings_.address, address_);
      break;
    case SettingKind::CashName:
      settings_.cashName = trimSpaces(value);
      noteCashName(env_, settings_.cashName);
      break;
    case SettingKind::Flag:
      number = parseFlag(value) ? 1 : 0;
      break;
    case SettingKind::Number:
      number = parseBoundedInt(value, setting->defaultValue, setting->minimum, setting->maximum);
      noteNumber(env_, *setting, value, number);
      break;
  }
  // A process-wide value goes to its own setter and returns before dropClient(), so the current
  // client survives it.
  if (setting->processWide != nullptr) {
    setting->processWide(number);
    return true;
  }
  if (setting->field != nullptr) settings_.*setting->field = number;
  dropClient();
  return true;
}

void PosDriver::settleLog() { LogControl::process().settle(env_); }

TerminalClient& PosDriver::terminalClient() {
  if (!client_) {
    client_ = makeTerminalClient(env_, settings_);
    // The null check keeps the dereference below valid, since callers receive a reference.
    if (!client_) throw std::bad_alloc();
  }
  return *client_;
}

void PosDriver::dropClient() { client_.reset(); }

Desk PosDriver::desk() {
  // Host, port and cash name come from the client, not from settings_, so this call may build one
  // and can throw as terminalClient() does.
  TerminalClient& client = terminalClient();
  return Desk{wideToUtf8(client.host()) + ":" + std::to_string(client.port()), client.effectiveCashName()};
}

bool PosDriver::fail(std::u16string_view text) {
  lastError_.assign(text);
  return false;
}

void PosDriver::clearError() { lastError_.clear(); }

}  // namespace tavenor
