// The two XML documents the driver hands the platform. Neither depends on the settings or the log
// switch; the parameter page names the log folder of this machine.
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"

namespace tavenor {

// What the driver is (GetDescription).
extern const std::u16string_view DriverDescriptionXml;
// The settings the platform shows on the driver's parameter page (GetParameters), made from the
// setting table: the group "Терминал" every desk fills in, then "Дополнительно" with the tuning
// (time-outs, poll interval, lost-link limit, log retention), each with its default and range.
// The log setting's description says where the daily logs of this machine are.
std::u16string parameterPageXml(Env& env);

}  // namespace tavenor
