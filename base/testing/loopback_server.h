// Test helpers: scripted HTTP servers and unreachable ports on 127.0.0.1, for the transport's
// tests on Linux and under wine. Nothing here talks to any address but loopback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"

namespace tavenor {
namespace testing {

// A GET of /info to 127.0.0.1:port with 1 s time-outs.
HttpRequest loopbackRequest(uint16_t port);

#ifdef _WIN32
using SocketHandle = uintptr_t;
#else
using SocketHandle = int;
#endif

// One piece of a reply: written after a pause.
struct Piece {
  int pauseMs = 0;
  std::string bytes;
};

// How the server ends a connection once the reply has been written.
enum class Ending { Close, Reset, Hold };

// What the server does with each connection after it has read the request head.
struct Script {
  std::vector<Piece> pieces;
  Ending ending = Ending::Close;
};

// A connection as the server sees it: plain TCP or TLS on top of it.
class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes read (0 at the end, negative on failure). Gives up when stop becomes true.
  virtual long read(char* buffer, size_t size, const std::atomic<bool>& stop) = 0;
  virtual bool write(const std::string& bytes) = 0;
};
// Wraps an accepted socket; null refuses the connection. The server closes the socket.
using StreamFactory = std::function<std::unique_ptr<Stream>(SocketHandle)>;

// Serves each connection, one after another, on its own thread until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(Script script, StreamFactory factory = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // The request heads received so far, in order of arrival.
  std::vector<std::string> requests() const;
  // Every request byte that reached the server (after any TLS layer).
  size_t bytesReceived() const;

 private:
  void run();
  void serve(SocketHandle socket);

  Script script_;
  StreamFactory factory_;
  SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  size_t bytesReceived_ = 0;
  std::thread thread_;
};

// A loopback port that refuses connections: nothing listens on it.
uint16_t refusedPort();

// A loopback listener that never accepts and whose accept queue is full, so that a new
// connection attempt gets no answer at all.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  SocketHandle listener_;
  std::vector<SocketHandle> fillers_;
  uint16_t port_ = 0;
};

// "HTTP/1.1 <status line>" with Content-Length and the body.
std::string httpReply(const std::string& statusLine, const std::string& body);

}  // namespace testing
}  // namespace tavenor
