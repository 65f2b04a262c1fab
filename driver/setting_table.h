// Every setting the platform can hand the driver through SetParameter, one row each. The row is
// the only place a setting is described: SetParameter finds it here and stores the value as its
// kind says, the log's notes and the start line name it, the parameter page shows it, and a test
// holds the README's table to it. Adding a setting is a row here, plus, for a setting of the
// driver object, its field in DriverSettings (the terminal client reads it from there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/driver_settings.h"

namespace tavenor {

enum class SettingKind {
  Address,   // text, trimmed: the terminal's address (DriverSettings::address)
  CashName,  // text, trimmed: the name the desk registers under (DriverSettings::cashName)
  Flag,      // parseFlag: true or false
  Number,    // parseBoundedInt: clamped to [minimum, maximum]; a text that is no number gives the default
};

// Where the parameter page shows a setting: the group every desk fills in, or the tuning that
// is left at its default unless support says otherwise.
enum class SettingGroup { Terminal, Tuning };

struct Setting {
  std::u16string_view name;   // as the page and the log write it; SetParameter folds A-Z only
  std::u16string_view label;  // the page's caption
  // The page's description; "%s" stands for this machine's log folder. A number's range and
  // default are added to it on the page.
  std::u16string_view description;
  SettingKind kind;
  SettingGroup group;
  int32_t defaultValue;      // Number: the default; Flag: 1 for true; texts: 0 (their default is empty)
  int32_t minimum, maximum;  // Number only
  // Set for a setting of the whole process (the log's): every driver object of the process gets
  // the value at once, and no terminal client is touched. Null for a setting of this driver
  // object, which lives in DriverSettings; storing one discards the driver's terminal client.
  void (*processWide)(int32_t value);
  int32_t DriverSettings::*field;  // where a Flag (0 or 1) or Number of the driver object lives; null otherwise
  bool secret;                     // the log never shows its value
};

// The rows, in the order of the parameter page, the start line and the README.
struct SettingRows {
  const Setting* begin() const;
  const Setting* end() const;
  size_t size() const { return static_cast<size_t>(end() - begin()); }
};
SettingRows allSettings();

// The row whose name equals name with A-Z folded (nothing trimmed); null when there is none.
const Setting* findSetting(std::u16string_view name);

// The default as the page writes it: "" for a text, "true"/"false", or the number in digits.
std::u16string defaultText(const Setting& setting);

// A value as the log may show it: as given, or "***" for a secret setting.
std::u16string loggedValue(const Setting& setting, std::u16string_view value);
// The same for a value given under any name (the call line of SetParameter): unknown names are
// not secret.
std::u16string loggedSettingValue(std::u16string_view name, std::u16string_view value);

}  // namespace tavenor
