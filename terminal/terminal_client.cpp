/*
 * Construction parses the address first, since loadSession needs host, port and schemeFixed_ to
 * find and merge the file.
 */
#include "terminal/terminal_client.h"

#include "base/clock.h"

namespace tavenor {

TerminalClient::TerminalClient(Env& env, const DriverSettings& settings) : env_(env), settings_(settings) {
  parseAddress();
  loadSession();
}

int32_t TerminalClient::requestTimeoutMs() const { return settings_.requestTimeoutSec * 1000; }

}  // namespace tavenor
