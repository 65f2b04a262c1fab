// The emulator's HTTP(S) server: the terminal API under /v2/, the control interface under
// /emulator/ and the terminal screen page at / (web/, compiled in).
//
// start() binds and returns once requests are served on a background thread pool; stop() (also
// run by the destructor) ends held registrations and injected delays, stops listening and waits
// for the server's threads. Both are called from one owning thread. model() may be used from any
// thread. start() makes the process ignore SIGPIPE: the HTTP library writes to sockets without
// MSG_NOSIGNAL, and a client that goes away (or a connection fault the emulator injects itself)
// must not end the process.
#pragma once

#include "faults.h"
#include "request_log.h"
#include "terminal_model.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tavenor::emulator {

struct ServerOptions {
  std::string host = "127.0.0.1";  // must be a loopback address (checked by the options)
  int port = 8080;                 // 0: any free port
  bool https = false;
  std::string certFile;  // PEM files; both empty: a self-signed certificate is made
  std::string keyFile;
  ModelSettings model;
};

class EmulatorServer {
 public:
  // Called with one line per request (without the line break), from the server's threads,
  // one call at a time.
  using LineSink = std::function<void(const std::string&)>;

  explicit EmulatorServer(ServerOptions options, LineSink lines = nullptr);
  ~EmulatorServer();
  EmulatorServer(const EmulatorServer&) = delete;
  EmulatorServer& operator=(const EmulatorServer&) = delete;

  // False with `error` set when the certificate or the listening socket cannot be had.
  bool start(std::string& error);
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https, or [::1], as configured).
  std::string url() const;
  TerminalModel& model() { return model_; }

 private:
  bool createServer(std::string& error);
  void addRoutes();
  void handleApi(const httplib::Request& request, httplib::Response& response);
  ApiReply dispatchApi(const httplib::Request& request);
  void applyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response);
  void handleControl(const httplib::Request& request, httplib::Response& response);
  void record(const httplib::Request& request, int httpStatus, int statusCode, const std::string& fault);
  void printLine(const httplib::Request& request, int httpStatus, int statusCode, const std::string& fault);

  ServerOptions options_;
  LineSink lines_;
  std::mutex linesMutex_;
  TerminalModel model_;
  FaultPlan faults_;
  RequestLog log_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavenor::emulator
