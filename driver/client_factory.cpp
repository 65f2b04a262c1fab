#include "driver/client_factory.h"

#include "terminal/terminal_client.h"

namespace tavenor {

TerminalClientPtr makeTerminalClient(const DriverSettings& settings) {
  return TerminalClientPtr(new TerminalClient(settings));
}

void TerminalClientDeleter::operator()(TerminalClient* client) const { delete client; }

}  // namespace tavenor
