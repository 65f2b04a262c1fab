// Builds the terminal client for the driver. Kept behind one function so that the driver does
// not depend on how the client is put together, and so that tests can put a scripted terminal
// behind every driver object of the process.
#pragma once

#include "driver/pos_driver.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// A new client holding a copy of the settings; null when it cannot be built.
TerminalClientPtr makeTerminalClient(Env& env, const DriverSettings& settings);

// The exchange function of every client built from now on: httpExchange unless a test replaced
// it; an empty function restores httpExchange. Not synchronised: tests set it before the driver
// objects are used. The add-in itself never calls it.
void setClientExchangeForTests(HttpExchangeFunction exchange);

}  // namespace tavenor
