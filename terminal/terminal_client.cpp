#include "terminal/terminal_client.h"

#include "base/clock.h"

namespace tavenor {

TerminalClient::TerminalClient(const DriverSettings& settings, HttpExchangeFunction exchange)
    : settings_(settings),
      exchange_(exchange ? std::move(exchange) : HttpExchangeFunction(httpExchange)),
      clock_{tickMs, sleepMs, nowSeconds} {
  parseAddress();
  loadSession();
}

int32_t TerminalClient::requestTimeoutMs() const { return settings_.requestTimeoutSec * 1000; }

}  // namespace tavenor
