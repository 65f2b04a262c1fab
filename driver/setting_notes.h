// What SetParameter tells the log when it did not take a value as given: an unknown name, a port
// that could not be used, a cash name the terminal cannot carry, a number out of range. The
// platform's result and texts stay as they are (a setting never fails); the log is where the
// person who typed the value can find out what the driver made of it.
#pragma once

#include "base/env.h"
#include "driver/setting_table.h"
#include "terminal/endpoint.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavenor {

// The known setting whose name is nearest to the given one (case of A-Z ignored), as the
// parameter page writes it; empty when none is close.
std::u16string nearestSettingName(std::u16string_view name);

void noteUnknownSetting(Env& env, std::u16string_view name);
// The address as stored and as parsed: a port that is no number or out of range, and the one
// used instead.
void noteAddress(Env& env, std::u16string_view address, const TerminalAddress& parsed);
// The cash name as stored: the name the terminal is told when characters had to be dropped.
void noteCashName(Env& env, std::u16string_view cashName);
// A numeric setting whose stored value is not the number given.
void noteNumber(Env& env, const Setting& setting, std::u16string_view value, int32_t stored);

}  // namespace tavenor
