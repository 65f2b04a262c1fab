/*
 * Starts Winsock, resolves the host and tries the first address with a non-blocking connect,
 * waiting in select for the outcome. The result travels as one Winsock error code, 0 meaning
 * connected. Once startup has succeeded, every path runs down to the cleanup at the end, so there
 * is no early return after it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tools/host/tcp_probe.h"

bool tcpConnect(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = "no sockets";
    return false;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  bool connected = false;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    error = "address not found";
  } else {
    SOCKET s = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      error = "no socket";
    } else {
      u_long nonBlocking = 1;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      int code = connect(s, found->ai_addr, int(found->ai_addrlen)) == 0 ? 0 : WSAGetLastError();
      if (code == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // Winsock signals a failed non-blocking connect in the exception set, not in the write
        // set, so both are watched.
        FD_SET(s, &failed);
        // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int selected = select(0, nullptr, &writable, &failed, &wait);
        if (selected == 0) {
          code = WSAETIMEDOUT;
        } else if (FD_ISSET(s, &failed)) {
          int length = sizeof code;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
          // The exception set already means failure, so a stored error of 0 must not pass for a
          // connection.
          if (code == 0) code = WSAECONNREFUSED;
        } else {
          code = 0;
        }
      }
      connected = code == 0;
      if (!connected)
        error = code == WSAETIMEDOUT      ? "timed out"
                : code == WSAECONNREFUSED ? "connection refused"
                                          : "error " + std::to_string(code);
      closesocket(s);
    }
    freeaddrinfo(found);
  }
  WSACleanup();
  return connected;
}
