// Builds the terminal client for the driver. Kept behind one function so that the driver does
// not depend on how the client is put together.
#pragma once

#include "driver/pos_driver.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// A new client on env holding a copy of the settings; null when it cannot be built.
TerminalClientPtr makeTerminalClient(Env& env, const DriverSettings& settings);

}  // namespace tavenor
