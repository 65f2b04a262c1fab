// Connection settings, filled by the driver from SetParameter and copied by value into every
// TerminalClient when it is built.
#pragma once

#include <cstdint>
#include <string>

namespace tavenor {

struct DriverSettings {
  std::u16string address;   // terminal address as entered
  std::u16string cashName;  // name under which the cash desk registers
  int32_t pollIntervalMs = 1000;
  int32_t registerTimeoutSec = 180;
  int32_t operationTimeoutSec = 300;
  int32_t connectTimeoutSec = 5;
  int32_t requestTimeoutSec = 15;
  int32_t lostLinkLimit = 20;
};

}  // namespace tavenor
