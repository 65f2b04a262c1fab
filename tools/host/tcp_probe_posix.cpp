/*
 * Resolves the host, starts a non-blocking connect to the first address found and waits for the
 * outcome with poll. A single errno-style code carries the result through each step, with 0 for
 * connected, and is turned into the reason at the end.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/host/tcp_probe.h"

bool tcpConnect(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    error = "address not found";
    return false;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = false;
  if (fd < 0) {
    error = std::strerror(errno);
  } else {
    // Without this, connect would block for the system's own timeout instead of timeoutMs.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int code = connect(fd, found->ai_addr, found->ai_addrlen) == 0 ? 0 : errno;
    if (code == EINPROGRESS) {
      pollfd ready{fd, POLLOUT, 0};
      const int polled = poll(&ready, 1, timeoutMs);
      socklen_t length = sizeof code;
      if (polled == 0) {
        code = ETIMEDOUT;
      } else if (polled < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) {
        code = errno;
      }
    }
    connected = code == 0;
    if (!connected)
      error = code == ETIMEDOUT ? "timed out" : code == ECONNREFUSED ? "connection refused" : std::strerror(code);
    close(fd);
  }
  freeaddrinfo(found);
  return connected;
}
