/*
 * Finds the socket behind an HTTP request and breaks or watches the connection on it. The
 * descriptor from connectionSocket goes to the other functions, which do nothing for -1, so a
 * failed search needs no check in between. None of them closes the descriptor, which stays with
 * the HTTP library.
 */
#include "connection_faults.h"

#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace tavenor::emulator {

namespace {

bool endpointMatches(const sockaddr_storage& address, socklen_t length, const std::string& host, int port) {
  char hostText[NI_MAXHOST];
  char portText[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, hostText, sizeof hostText, portText,
                  sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  // Both sides are compared in numeric form, so no name lookup takes place.
  return host == hostText && port == std::atoi(portText);
}

bool isConnection(int fd, const httplib::Request& request) {
  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return false;
  // Both ends must match, each on its own side: a client socket held by this same process has the
  // same two addresses, but swapped.
  return endpointMatches(peer, peerLength, request.remote_addr, request.remote_port) &&
         endpointMatches(local, localLength, request.local_addr, request.local_port);
}

}  // namespace

int connectionSocket(const httplib::Request& request) {
  // A TLS request carries its SSL object, which knows the descriptor, so the search is needed for
  // plain HTTP only.
  if (request.ssl != nullptr) return SSL_get_fd(request.ssl);
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers. Descriptors that are no connected sockets, such
    // as the one opendir itself uses, drop out in isConnection.
    if (end == entry->d_name || *end != '\0') continue;
    if (isConnection(static_cast<int>(fd), request)) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

void closeConnection(int socket) {
  // shutdown ends the stream both ways but keeps the descriptor number taken, so the library's
  // later close cannot hit another file.
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

bool peerHasGone(int socket) {
  if (socket < 0) return false;
  // POLLRDHUP has to be asked for, while POLLHUP and POLLERR are reported anyway. The zero
  // time-out makes this a look at the present state without waiting. A client that has shut down
  // only its sending side counts as gone too.
  pollfd state{socket, POLLRDHUP, 0};
  return poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void resetConnection(int socket) {
  if (socket < 0) return;
  // Disconnecting a connected TCP socket through AF_UNSPEC makes the kernel send a reset while
  // the descriptor itself stays valid.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  connect(socket, &unspecified, sizeof unspecified);
}

}  // namespace tavenor::emulator
