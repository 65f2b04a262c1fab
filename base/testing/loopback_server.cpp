#include "base/testing/loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace tavenor {
namespace testing {

HttpRequest loopbackRequest(uint16_t port) {
  HttpRequest request;
  request.host = u"127.0.0.1";
  request.port = port;
  request.pathAndQuery = "/info";
  request.connectTimeoutMs = 1000;
  request.sendTimeoutMs = 1000;
  request.receiveTimeoutMs = 1000;
  return request;
}
namespace {

#ifdef _WIN32
constexpr SocketHandle NoSocket = INVALID_SOCKET;
constexpr int SendFlags = 0;
void closeSocket(SocketHandle socket) { closesocket(socket); }
void setNonBlocking(SocketHandle socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}
struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// The local static starts Winsock once per process, on the first call, however many sockets
// follow.
void useSockets() { static WinsockUser user; }
#else
constexpr SocketHandle NoSocket = -1;
// Without this flag, writing to a connection the client has closed would raise SIGPIPE and end the
// test process.
constexpr int SendFlags = MSG_NOSIGNAL;
void closeSocket(SocketHandle socket) { close(socket); }
void setNonBlocking(SocketHandle socket) { fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK); }
void useSockets() {}
#endif

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket bound to a free loopback port; listening with the given backlog unless negative.
SocketHandle bindLoopback(int backlog, uint16_t& port) {
  useSockets();
  SocketHandle socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the system choose; getsockname then overwrites address with the port it chose, so
  // it has to follow bind.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (socket == NoSocket || bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      (backlog >= 0 && listen(socket, backlog) != 0))
    throw std::runtime_error("cannot set up a loopback socket");
  port = ntohs(address.sin_port);
  return socket;
}

// Waits up to waitMs for the socket to become readable (or writable).
bool waitFor(SocketHandle socket, bool writable, int waitMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 µs.
  timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
  int ready =
      select(static_cast<int>(socket) + 1, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &limit);
  // A time-out (0) and an error (negative) both count as not ready.
  return ready > 0;
}

// Sleeps in 5 ms steps, so that a long scripted pause does not hold up the server's destructor.
void pause(int milliseconds, const std::atomic<bool>& stop) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class PlainStream : public Stream {
 public:
  explicit PlainStream(SocketHandle socket) : socket_(socket) {}
  long read(char* buffer, size_t size, const std::atomic<bool>& stop) override {
    while (!stop) {
      // Waiting 10 ms at a time before recv keeps a silent client from blocking the thread past
      // stop.
      if (waitFor(socket_, false, 10)) return recv(socket_, buffer, static_cast<int>(size), 0);
    }
    return -1;
  }
  bool write(const std::string& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      // send may take part of the bytes; the next round goes on from done.
      long sent = send(socket_, bytes.data() + done, static_cast<int>(bytes.size() - done), SendFlags);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }

 private:
  SocketHandle socket_;
};

}  // namespace

LoopbackServer::LoopbackServer(Script script, StreamFactory factory)
    : script_(std::move(script)), factory_(std::move(factory)) {
  // Before the thread starts, so that port_ is set and clients can connect as soon as the
  // constructor returns.
  listener_ = bindLoopback(16, port_);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // The thread uses the listener until it is joined, so closing comes last.
  thread_.join();
  closeSocket(listener_);
}

std::vector<std::string> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t LoopbackServer::bytesReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytesReceived_;
}

void LoopbackServer::run() {
  while (!stop_) {
    if (!waitFor(listener_, false, 10)) continue;
    SocketHandle socket = accept(listener_, nullptr, nullptr);
    if (socket == NoSocket) continue;
    serve(socket);
  }
}

void LoopbackServer::serve(SocketHandle socket) {
  std::unique_ptr<Stream> stream = factory_ ? factory_(socket) : std::make_unique<PlainStream>(socket);
  bool reset = false;
  if (stream) {
    std::string head;
    char buffer[4096];
    // A head may arrive in several reads. Bytes count even if it never completes, but it is
    // recorded, and answered, once the blank line is there.
    while (head.find("\r\n\r\n") == std::string::npos) {
      long got = stream->read(buffer, sizeof buffer, stop_);
      if (got <= 0) break;
      head.append(buffer, static_cast<size_t>(got));
      std::lock_guard<std::mutex> lock(mutex_);
      bytesReceived_ += static_cast<size_t>(got);
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      bool written = true;
      for (const Piece& piece : script_.pieces) {
        pause(piece.pauseMs, stop_);
        if (stop_ || !(written = stream->write(piece.bytes))) break;
      }
      // Hold keeps this thread here until destruction, so later connections are not served; a
      // failed write skips it.
      if (written && script_.ending == Ending::Hold) {
        while (!stop_) pause(10, stop_);
      }
      reset = script_.ending == Ending::Reset;
    }
    // Before the socket is closed, since a factory's stream may still use it while being
    // destroyed.
    stream.reset();
  }
  if (reset) {
    linger abort{1, 0};  // closing now sends a reset instead of an orderly end
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  }
  closeSocket(socket);
}

uint16_t refusedPort() {
  uint16_t port = 0;
  closeSocket(bindLoopback(-1, port));
  return port;
}

FullListener::FullListener() {
  listener_ = bindLoopback(0, port_);
  // Connect until an attempt stays unanswered: the kernel then drops every new attempt.
  for (int attempt = 0; attempt < 64; ++attempt) {
    SocketHandle filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    setNonBlocking(filler);
    sockaddr_in address = loopback(port_);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept open, the unanswered one included, so that the queue stays full until destruction.
    fillers_.push_back(filler);
    if (!waitFor(filler, true, 200)) return;
  }
  throw std::runtime_error("the accept queue does not fill");
}

FullListener::~FullListener() {
  for (SocketHandle filler : fillers_) closeSocket(filler);
  closeSocket(listener_);
}

std::string httpReply(const std::string& statusLine, const std::string& body) {
  // The length counts bytes, not characters: "200 OK" with the body "{}" gives Content-Length: 2.
  return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace testing
}  // namespace tavenor
