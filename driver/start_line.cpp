// The start line of the log: what support needs before reading anything else in it.
#include "base/data_layout.h"
#include "base/log.h"
#include "base/text.h"
#include "driver/pos_driver.h"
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
  if (address.scheme == 2) return u"HTTPS";
  if (address.scheme == 1) return u"HTTP";
  return u"определяется по первому ответу";
}

std::u16string addressText(const std::u16string& setting) {
  if (trimSpaces(setting).empty()) return u"Address не задан";
  const TerminalAddress address = parseTerminalAddress(setting);
  return formatText(u"Address=«%s» (узел %s, порт %u, протокол %s)", setting, address.host, address.port,
                    schemeText(address));
}

std::u16string cashText(Env& env, const std::u16string& setting) {
  std::string name = cashNameFromSetting(setting);
  if (name.empty()) name = "PC-" + cashNameFromSetting(env.computerName());
  return u"CashName=«" + setting + u"» (на терминале «" + utf8ToWide(name.substr(0, 32)) + u"»)";
}

}  // namespace

void PosDriver::writeStartLine() {
  if (startLineWritten_) return;
  startLineWritten_ = true;
  const DriverSettings& s = settings_;
  env_.log(formatText(
      u"Tavenor %s, %s: папка данных %s (%s), журнал %s хранится %d дн.; настройки: %s, %s, PollIntervalMs=%d, "
      u"RegisterTimeoutSec=%d, OperationTimeoutSec=%d, ConnectTimeoutSec=%d, RequestTimeoutSec=%d, LostLinkLimit=%d",
      Version, OperatingSystem, env_.dataFolder(), env_.dataFolderOrigin(), DataLayout(env_).logFolder(),
      logRetentionDays(), addressText(s.address), cashText(env_, s.cashName), s.pollIntervalMs, s.registerTimeoutSec,
      s.operationTimeoutSec, s.connectTimeoutSec, s.requestTimeoutSec, s.lostLinkLimit));
}

}  // namespace tavenor
