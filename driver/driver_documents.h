// The two XML documents the driver hands the platform. Both are constant: they do not depend on
// the settings or the log switch.
#pragma once

#include <string_view>

namespace tavenor {

// What the driver is (GetDescription).
extern const std::u16string_view DriverDescriptionXml;
// The settings the platform shows on the driver's parameter page (GetParameters).
extern const std::u16string_view ParameterPageXml;

}  // namespace tavenor
