// The start line of the log: what support needs before reading anything else in it.
#include "base/data_layout.h"
#include "base/log.h"
#include "base/text.h"
#include "driver/pos_driver.h"
#include "driver/setting_table.h"
#include "terminal/endpoint.h"
#include "terminal/format_text.h"

namespace tavenor {
namespace {

constexpr std::u16string_view OperatingSystem =
#if defined(_WIN64)
    u"Windows x64";
#elif defined(_WIN32)
    u"Windows x86";
#elif defined(__x86_64__)
    u"Linux x86_64";
#else
    u"Linux";
#endif

std::u16string schemeText(const TerminalAddress& address) {
  if (address.scheme == Scheme::Unknown) return u"определяется по первому ответу";
  return std::u16string(schemeName(address.scheme));
}

std::u16string addressText(const std::u16string& setting, const TerminalAddress& address) {
  if (trimSpaces(setting).empty()) return u"Address не задан";
  return formatText(u"Address=«%s» (узел %s, порт %u, протокол %s)", setting, address.host, address.port,
                    schemeText(address));
}

std::u16string cashText(Env& env, const std::u16string& setting) {
  return u"CashName=«" + setting + u"» (на терминале «" + utf8ToWide(cashNameOnTerminal(env, setting)) + u"»)";
}

}  // namespace

// The driver object's own settings, in the table's order; the process-wide ones (the log's) are
// told by the line's head.
std::u16string PosDriver::settingsText() const {
  std::u16string text;
  for (const Setting& setting : allSettings()) {
    if (setting.processWide != nullptr) continue;
    if (!text.empty()) text += u", ";
    switch (setting.kind) {
      case SettingKind::Address:
        text += addressText(settings_.address, address_);
        break;
      case SettingKind::CashName:
        text += cashText(env_, settings_.cashName);
        break;
      case SettingKind::Flag:
      case SettingKind::Number:
        text += std::u16string(setting.name) + u"=" +
                loggedValue(setting, utf8ToWide(std::to_string(settings_.*setting.field)));
        break;
    }
  }
  return text;
}

void PosDriver::writeStartLine() {
  settleLog();  // the lines held before it come first, as they were made first
  if (startLineWritten_) return;
  startLineWritten_ = true;
  env_.log(formatText(u"Tavenor %s, %s: папка данных %s (%s), журнал %s хранится %d дн.; настройки: %s", Version,
                      OperatingSystem, env_.dataFolder(), env_.dataFolderOrigin(), DataLayout(env_).logFolder(),
                      LogControl::process().retentionDays(), settingsText()));
}

}  // namespace tavenor
