// Breaking the connection a request arrived on, for the faults that must look like a network
// failure rather than an answer. The HTTP library hands handlers no socket, so the socket is
// found from the request's addresses.
#pragma once

#include <httplib.h>

namespace tavenor::emulator {

// The socket of the connection `request` arrived on, or -1 when it cannot be found.
int connectionSocket(const httplib::Request& request);

// Ends the connection with an orderly close: the client reads the end of the stream.
void closeConnection(int socket);

// Aborts the connection: the client gets a reset (RST). The descriptor stays open, so the HTTP
// library closes it as usual.
void resetConnection(int socket);

// Whether the client has closed or broken the connection (it gave up waiting); false for -1.
bool peerHasGone(int socket);

}  // namespace tavenor::emulator
