/*
 * Holds the one fixed array of settings and answers questions about it: walking the rows, finding
 * one by name, and writing a default or a value as text. Callers get pointers into the array,
 * which lives as long as the program, so they may keep them but never free them. A row's values
 * are given by position and must follow the order of the members of Setting. The log's two
 * settings carry a function that applies them to the process; other numbers carry a pointer to
 * their DriverSettings member.
 */
#include "driver/setting_table.h"

#include <iterator>
#include <string>

#include "base/log.h"
#include "base/text.h"

namespace tavenor {
namespace {

// The log is one per process, so its settings are too: the last driver object to set them wins.
void setLogSwitch(int32_t on) { LogControl::process().setSwitch(on != 0); }
void setLogRetention(int32_t days) { LogControl::process().setRetentionDays(days); }

// Short names that keep each row of the table below to a few lines.
constexpr SettingKind Address = SettingKind::Address, CashName = SettingKind::CashName, Flag = SettingKind::Flag,
                      Number = SettingKind::Number;
constexpr SettingGroup Terminal = SettingGroup::Terminal, Tuning = SettingGroup::Tuning;

// The defaults of the driver's numbers are also the initial values in DriverSettings (the
// terminal client's own tests build it bare); a test keeps the two equal.
const Setting Rows[] = {
    // name, label, description,
    // kind, group, default, minimum, maximum, process-wide, field, secret
    {u"Address", u"Адрес терминала (IP-адрес)",
     u"Например 192.168.1.66. Порт 8080 и протокол определяются автоматически.",  //
     Address, Terminal, 0, 0, 0, nullptr, nullptr, false},
    {u"CashName", u"Имя кассы (необязательно)",
     u"Под этим именем касса регистрируется на терминале. Пусто — по имени компьютера.",  //
     CashName, Terminal, 0, 0, 0, nullptr, nullptr, false},
    {u"LogEnabled", u"Вести журнал", u"Журнал лежит в %s",  //
     Flag, Terminal, 1, 0, 0, setLogSwitch, nullptr, false},
    {u"PollIntervalMs", u"Интервал опроса терминала, мс",
     u"Пауза перед каждым запросом состояния, пока терминал проводит операцию.",  //
     Number, Tuning, 1000, 1, 10000, nullptr, &DriverSettings::pollIntervalMs, false},
    {u"RegisterTimeoutSec", u"Время на регистрацию кассы, с",
     u"Сколько ждать, пока регистрацию кассы разрешат на экране терминала.",  //
     Number, Tuning, 180, 1, 600, nullptr, &DriverSettings::registerTimeoutSec, false},
    {u"OperationTimeoutSec", u"Время на операцию, с",
     u"Сколько ждать окончания оплаты или возврата на терминале.",  //
     Number, Tuning, 300, 1, 900, nullptr, &DriverSettings::operationTimeoutSec, false},
    {u"ConnectTimeoutSec", u"Время на соединение, с",
     u"Сколько ждать соединения с терминалом при каждом запросе.",  //
     Number, Tuning, 5, 1, 60, nullptr, &DriverSettings::connectTimeoutSec, false},
    {u"RequestTimeoutSec", u"Время на ответ, с",
     u"Сколько ждать отправки запроса и ответа терминала.",  //
     Number, Tuning, 15, 1, 120, nullptr, &DriverSettings::requestTimeoutSec, false},
    {u"LostLinkLimit", u"Допустимые сбои связи",
     u"Сколько неудачных запросов состояния терпеть, пока идёт операция; после этого касса сообщает о "
     u"потере связи.",  //
     Number, Tuning, 20, 1, 1000, nullptr, &DriverSettings::lostLinkLimit, false},
    {u"LogRetentionDays", u"Хранить журнал, дней",
     u"Файлы журнала старше этого срока удаляются.",  //
     Number, Tuning, DefaultLogRetentionDays, MinLogRetentionDays, MaxLogRetentionDays, setLogRetention, nullptr,
     false},
};

}  // namespace

// The array is visible in this file only; other code walks it through these two pointers, and
// size() is their difference.
const Setting* SettingRows::begin() const { return std::begin(Rows); }
const Setting* SettingRows::end() const { return std::end(Rows); }
// SettingRows has no data of its own, so returning it by value copies no rows.
SettingRows allSettings() { return {}; }

const Setting* findSetting(std::u16string_view name) {
  // Both sides are folded, so pollintervalms finds PollIntervalMs. Spaces are kept, and a name
  // with one in front finds nothing.
  const std::u16string key = toLowerAscii(name);
  for (const Setting& setting : Rows)
    if (key == toLowerAscii(setting.name)) return &setting;
  return nullptr;
}

// Gives true for LogEnabled, whose default is 1, and 1000 for PollIntervalMs.
std::u16string defaultText(const Setting& setting) {
  switch (setting.kind) {
    case SettingKind::Address:
    case SettingKind::CashName:
      return {};
    case SettingKind::Flag:
      return setting.defaultValue != 0 ? u"true" : u"false";
    case SettingKind::Number:
      return utf8ToWide(std::to_string(setting.defaultValue));
  }
  // Reached only by a value outside the enumeration; every kind returns above.
  return {};
}

// Text from a setting's value should pass through here on its way to the log, so that marking a
// row secret is enough to hide it.
std::u16string loggedValue(const Setting& setting, std::u16string_view value) {
  return setting.secret ? u"***" : std::u16string(value);
}

std::u16string loggedSettingValue(std::u16string_view name, std::u16string_view value) {
  const Setting* setting = findSetting(name);
  // An unknown name has no row to call it secret, so its value is shown as given.
  return setting != nullptr ? loggedValue(*setting, value) : std::u16string(value);
}

}  // namespace tavenor
