#include "driver/client_factory.h"

#include <utility>

namespace tavenor {

namespace {
HttpExchangeFunction& clientExchange() {
  static HttpExchangeFunction exchange = httpExchange;
  return exchange;
}
}  // namespace

TerminalClientPtr makeTerminalClient(Env& env, const DriverSettings& settings) {
  return TerminalClientPtr(new TerminalClient(env, settings, clientExchange()));
}

void TerminalClientDeleter::operator()(TerminalClient* client) const { delete client; }

void setClientExchangeForTests(HttpExchangeFunction exchange) {
  clientExchange() = exchange ? std::move(exchange) : HttpExchangeFunction(httpExchange);
}

}  // namespace tavenor
