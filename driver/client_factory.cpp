/*
 * Pairs the client's creation with its deletion, so that holders of a TerminalClientPtr need no
 * complete TerminalClient.
 */
#include "driver/client_factory.h"

#include <utility>

namespace tavenor {

TerminalClientPtr makeTerminalClient(Env& env, const DriverSettings& settings) {
  return TerminalClientPtr(new TerminalClient(env, settings));
}

void TerminalClientDeleter::operator()(TerminalClient* client) const { delete client; }

}  // namespace tavenor
