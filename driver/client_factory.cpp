#include "driver/client_factory.h"

namespace tavenor {

// The terminal client is not part of the build yet: no client can be made, so none is ever
// deleted either.
TerminalClientPtr makeTerminalClient(const DriverSettings&) { return nullptr; }

void TerminalClientDeleter::operator()(TerminalClient*) const {}

}  // namespace tavenor
