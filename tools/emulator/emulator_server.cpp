/*
 * Puts a terminal model behind an HTTP or HTTPS server and can spoil its answers on purpose.
 * start() creates the server, sets its options and routes, binds the port and only then starts the
 * thread that accepts connections; requests are handled on a pool of threads. An API request goes
 * through handleApi, which looks for a fault, gets the model's reply from dispatchApi where one is
 * wanted, sends or spoils the answer, and ends in record() for the log and the console line.
 * stop() tells the model first, then ends the server and joins the thread; the destructor calls it
 * as well.
 */
#include "emulator_server.h"

#include "certificate.h"
#include "connection_faults.h"
#include "json_writer.h"
#include "test_amounts.h"
#include "web_assets.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

namespace tavenor::emulator {

namespace {

constexpr const char* JsonType = "application/json; charset=utf-8";
// The size of the whole body: bigBody() subtracts the JSON around the filler, so the result is
// exactly 5242880 bytes and still valid JSON.
constexpr size_t BigBodySize = 5 * 1024 * 1024;
constexpr size_t ServerThreads = 32;  // held registrations and delays each occupy one

// Date, time and milliseconds come from one reading of the clock. strftime has no field for
// milliseconds, so they are appended at `length`; the full text takes 23 characters.
std::string localTimestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[40];
  size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(buffer + length, sizeof buffer - length, ".%03lld", static_cast<long long>(ms));
  return buffer;
}

// The query as the client sent it, still percent-encoded; empty when the target has no '?'.
std::string queryOf(const httplib::Request& request) {
  auto mark = request.target.find('?');
  return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

// The console line shows no refresh token.
std::string maskedQuery(std::string query) {
  const std::string name = "refreshToken=";
  for (size_t at = query.find(name); at != std::string::npos; at = query.find(name, at)) {
    // A match counts only at the start of a parameter. Inside a longer name, as in
    // "xrefreshToken=1", it is stepped over.
    if (at != 0 && query[at - 1] != '&') {
      at += name.size();
      continue;
    }
    // The value runs to the next '&' or to the end: "name=A&refreshToken=abc&x=1" becomes
    // "name=A&refreshToken=***&x=1". The search then goes on from the mask, so a repeated
    // parameter is masked too.
    size_t start = at + name.size();
    size_t end = query.find('&', start);
    query.replace(start, (end == std::string::npos ? query.size() : end) - start, "***");
    at = start;
  }
  return query;
}

std::string bigBody() {
  std::string head = "{\"statusCode\":0,\"errorText\":\"\",\"data\":{\"message\":\"";
  std::string tail = "\"}}";
  std::string body = head;
  body.append(BigBodySize - head.size() - tail.size(), 'x');
  body += tail;
  return body;
}

// statusCode has to stay the first member, since statusCodeOf() recognises a body by that
// beginning.
std::string envelope(int statusCode, const std::string& errorText, const std::string& message) {
  JsonWriter json;
  json.beginObject().num("statusCode", statusCode).str("errorText", errorText);
  json.key("data").beginObject().str("message", message).endObject().endObject();
  return json.text();
}

// Reads the number without parsing the JSON: atoi stops at the comma, so {"statusCode":105,...
// gives 105. An empty body or one of another shape, such as an HTML page, gives -1, which
// printLine leaves out.
int statusCodeOf(const std::string& body) {
  // Our own answers always begin with {"statusCode":N
  const std::string prefix = "{\"statusCode\":";
  if (body.compare(0, prefix.size(), prefix) != 0) return -1;
  return std::atoi(body.c_str() + prefix.size());
}

// The library's default options include SO_REUSEPORT, with which a second emulator on the same
// port starts as well and the kernel splits a client's connections between the two. Only
// SO_REUSEADDR: a restart may reuse a port left in TIME_WAIT, but never one that is listened on.
void listenerOptions(int socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why the port could not be had, tried once more with a plain socket so that errno is ours.
std::string bindFailure(const std::string& host, int port) {
  // Only an IPv6 literal contains a colon.
  const bool v6 = host.find(':') != std::string::npos;
  const int probe = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  int code = 0;
  if (probe >= 0) {
    // The same socket options as the server's, so that the probe meets the same conflict.
    listenerOptions(probe);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host.c_str(), &a->sin_addr);
      length = sizeof *a;
    }
    // errno is saved before close(), which may change it. If the port has become free in the
    // meantime the bind succeeds, `code` stays 0 and the message below gives no reason.
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0) code = errno;
    close(probe);
  }
  const std::string where = host + " port " + std::to_string(port);
  if (code == EADDRINUSE)
    return "port " + std::to_string(port) + " on " + host +
           " is already in use (another tavenor-emulator, or another program, listens there); "
           "stop it or choose another --port";
  return "cannot listen on " + where + (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
}

}  // namespace

// The model is built from options_, because `options` has been moved from by then. This needs
// options_ to be declared before model_ in the class.
EmulatorServer::EmulatorServer(ServerOptions options, LineSink lines)
    : options_(std::move(options)), lines_(std::move(lines)), model_(options_.model) {}

EmulatorServer::~EmulatorServer() { stop(); }

std::string EmulatorServer::url() const {
  std::string host = options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return std::string(options_.https ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

// Chooses between plain HTTP, the given certificate files and a certificate made on the spot. On
// failure `error` is set and server_ is left empty.
bool EmulatorServer::createServer(std::string& error) {
  if (!options_.https) {
    server_ = std::make_unique<httplib::Server>();
    return true;
  }
  if (!options_.certFile.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
  } else {
    CertificatePtr certificate;
    KeyPtr key;
    if (!makeSelfSignedCertificate(certificate, key, error)) return false;
    // The server takes its own references to both.
    server_ = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  }
  // The constructor cannot return an error, so unusable files or a key that does not fit the
  // certificate show up only here.
  if (!server_->is_valid()) {
    error = "cannot use the certificate and key";
    server_.reset();
    return false;
  }
  return true;
}

bool EmulatorServer::start(std::string& error) {
  // Writing to a connection the client has closed raises SIGPIPE, which by default ends the
  // process. Ignored, it turns into an error from the write. The setting holds for the whole
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  if (!createServer(error)) return false;
  // The library takes ownership of the pool and deletes it.
  server_->new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
  // An idle keep-alive connection occupies a pool thread, so it is given up after two seconds.
  server_->set_keep_alive_timeout(2);
  // Has to come before the bind below, as the library applies these options when it creates the
  // socket.
  server_->set_socket_options(listenerOptions);
  addRoutes();
  // Both branches leave a positive port on success and -1 on failure, so one test covers them.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
  } else {
    port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    error = bindFailure(options_.host, options_.port);
    server_.reset();
    port_ = 0;
    return false;
  }
  // The port is already bound here, so a bind failure has been returned to the caller and the
  // thread has only to accept connections.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The model goes first, so that calls waiting in it can end: the join below does not return until
// the handlers have finished. A second call, as from the destructor, finds the thread no longer
// joinable, and server_ is empty if start() failed.
void EmulatorServer::stop() {
  model_.stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void EmulatorServer::addRoutes() {
  auto api = [this](const httplib::Request& request, httplib::Response& response) { handleApi(request, response); };
  auto control = [this](const httplib::Request& request, httplib::Response& response) {
    handleControl(request, response);
  };
  server_->Get(R"(/v2/.*)", api);
  server_->Get(R"(/emulator/.*)", control);
  server_->Post(R"(/emulator/.*)", control);
  // A POST without a body and without Content-Length (curl -X POST URL) is refused by the HTTP
  // library before routing; a control call needs no body, so it is served here first.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Takes only a POST under /emulator/ with neither header. A request that announces a body is
    // left to normal routing, which reads the body before it calls the handler.
    if (request.method != "POST" || request.path.rfind("/emulator/", 0) != 0 || request.has_header("Content-Length") ||
        request.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    handleControl(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  for (size_t i = 0; i < WebAssetCount; ++i) {
    // The handler keeps a copy of this pointer, so the asset table has to outlive the server.
    const WebAsset* asset = &WebAssets[i];
    server_->Get(asset->path, [asset](const httplib::Request&, httplib::Response& response) {
      // The page talks only to the emulator that served it and loads nothing from outside.
      response.set_header("Content-Security-Policy",
                          "default-src 'self'; object-src 'none'; base-uri 'none'; "
                          "form-action 'self'; frame-ancestors 'none'");
      response.set_header("X-Content-Type-Options", "nosniff");
      response.set_header("Cache-Control", "no-store");
      response.set_content(asset->body, asset->contentType);
    });
  }
}

// Answers one API call and records it exactly once, on the normal path or after a fault. A fault
// found for the path takes precedence over the test amount.
void EmulatorServer::handleApi(const httplib::Request& request, httplib::Response& response) {
  std::optional<Fault> fault = faults_.nextCall(request.path);
  // The amount is compared as text, so the same number written with a leading zero does not
  // trigger it.
  if (!fault && request.path == "/v2/payment" &&
      request.get_param_value("amount") == std::to_string(LostAnswerAmount)) {
    fault = Fault{};  // the test amount: the payment is carried out, its answer never sent
    fault->kind = FaultKind::Close;
    fault->apply = true;
  }
  // The wait applies to a fault of any kind and comes before the model sees the call.
  if (fault && fault->delayMs > 0 && !model_.sleepUnlessStopped(fault->delayMs)) {
    fault = Fault{};  // stopping: just drop the connection
    fault->kind = FaultKind::Close;
  }
  // A Delay fault has done its work once the wait is over, so the call is answered like any other
  // and only the record mentions the delay.
  bool normal = !fault || fault->kind == FaultKind::Delay;
  ApiReply reply;
  // With `apply` set the model carries out the operation although its reply is dropped; without it
  // the model never hears of the call. `normal` is tested first because `fault` may be empty then.
  if (normal || fault->apply) reply = dispatchApi(request);
  if (normal) {
    response.status = reply.httpStatus;
    response.set_content(reply.body, JsonType);
    record(request, reply.httpStatus, reply.statusCode, fault ? "delay" : "");
    return;
  }
  applyFault(*fault, request, response);
  // 0 stands for no answer. A reset is recorded as 200, and its body comes from a content
  // provider, so response.body is empty and the status code comes out as -1.
  int answered = fault->kind == FaultKind::Close ? 0 : response.status;
  record(request, answered, statusCodeOf(response.body), faultKindName(fault->kind));
}

// Maps the path to a call on the model. A missing parameter or token arrives there as an empty
// string, so checking them is left to the model.
ApiReply EmulatorServer::dispatchApi(const httplib::Request& request) {
  const std::string token = request.get_header_value("accesstoken");
  auto param = [&](const char* name) { return request.get_param_value(name); };
  const std::string& path = request.path;
  if (path == "/v2/register") {
    // A client that stops waiting leaves its request behind on the terminal's screen; the
    // model marks it abandoned so that nobody allows a registration no one will receive.
    const int socket = connectionSocket(request);
    return model_.registerCash(param("name"), [socket] { return peerHasGone(socket); });
  }
  if (path == "/v2/revoke") return model_.revoke(param("name"), param("refreshToken"));
  if (path == "/v2/deviceinfo") return model_.deviceInfo(token);
  if (path == "/v2/payment") return model_.payment(token, param("amount"));
  if (path == "/v2/refund") {
    return model_.refund(token, param("amount"), param("method"), param("transactionId"));
  }
  // status and actualize share one call and differ only in the last flag.
  if (path == "/v2/status") return model_.status(token, param("processId"), false);
  if (path == "/v2/actualize") return model_.status(token, param("processId"), true);
  return {404, 404, envelope(404, "Not found", "No such method " + path)};
}

void EmulatorServer::applyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response) {
  // A status of 0 means the fault names none, so the usual one for its kind is used.
  auto httpOr = [&](int fallback) { return fault.httpStatus != 0 ? fault.httpStatus : fallback; };
  switch (fault.kind) {
    case FaultKind::Delay:
      break;
    case FaultKind::Close:
      closeConnection(connectionSocket(request));
      break;
    case FaultKind::Reset: {
      // The response announces the full length but only half is written, so the client sees the
      // answer break off in the middle of the body.
      std::string body = envelope(0, "", std::string(4096, 'x'));
      int socket = connectionSocket(request);
      TerminalModel* model = &model_;
      response.status = 200;
      // The provider runs after this method has returned, so it holds its own copy of the body and
      // the socket number instead of references to `fault` or `request`.
      response.set_content_provider(body.size(), JsonType,
                                    [body, socket, model](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write(body.data(), body.size() / 2);
                                      // Let the client take in the headers and the first half before the reset.
                                      model->sleepUnlessStopped(100);
                                      resetConnection(socket);
                                      // Tells the library to give up on the response.
                                      return false;
                                    });
      break;
    }
    case FaultKind::NonJson:
      response.status = httpOr(500);
      response.set_content(
          fault.body.empty() ? "<html><body><h1>500 Internal Server Error</h1></body></html>" : fault.body,
          "text/html; charset=utf-8");
      break;
    case FaultKind::Big:
      response.status = httpOr(200);
      response.set_content(bigBody(), JsonType);
      break;
    case FaultKind::Redirect:
      response.set_redirect(fault.location.empty() ? url() + "/" : fault.location, httpOr(302));
      break;
    case FaultKind::Error:
      // By default the error travels in the body under HTTP 200, so a client has to read
      // statusCode to notice it.
      response.status = httpOr(200);
      response.set_content(envelope(fault.statusCode, fault.errorText, fault.message), JsonType);
      break;
    case FaultKind::Unauthorized:
      response.status = httpOr(401);
      // The separate flag tells a given 0 from no code at all: 0 is sent as 0, and without one the
      // body says 401.
      response.set_content(envelope(fault.statusCodeGiven ? fault.statusCode : 401, fault.errorText, fault.message),
                           JsonType);
      break;
  }
}

void EmulatorServer::record(const httplib::Request& request, int httpStatus, int statusCode, const std::string& fault) {
  LoggedRequest entry;
  entry.time = localTimestamp();
  entry.method = request.method;
  entry.path = request.path;
  entry.query = queryOf(request);
  for (const auto& [name, value] : request.headers) {
    // Header names are case-insensitive, so the log keeps them in lower case whatever the client's
    // spelling.
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Added by the HTTP library itself, not sent by the client.
    if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port") {
      continue;
    }
    entry.headers.emplace_back(lower, value);
  }
  entry.httpStatus = httpStatus;
  entry.statusCode = statusCode;
  entry.fault = fault;
  log_.add(std::move(entry));
  printLine(request, httpStatus, statusCode, fault);
}

void EmulatorServer::printLine(const httplib::Request& request, int httpStatus, int statusCode,
                               const std::string& fault) {
  // Without a sink no line is built; record() has already added the log entry by then.
  if (!lines_) return;
  std::string query = maskedQuery(queryOf(request));
  // Drops the date and the space after it, 10 + 1 characters, and leaves the time with its
  // milliseconds.
  std::string line = localTimestamp().substr(11) + " " + request.method + " " + request.path;
  if (!query.empty()) line += "?" + query;
  line += httpStatus == 0 ? " -> (no answer)" : " -> " + std::to_string(httpStatus);
  // The code is left out when it is -1 or nothing was sent. A full line reads "12:00:05.120 GET
  // /v2/payment?amount=100 -> 200 statusCode=0 [fault delay]".
  if (statusCode >= 0 && httpStatus != 0) line += " statusCode=" + std::to_string(statusCode);
  if (!fault.empty()) line += " [fault " + fault + "]";
  // Requests finish on several pool threads at once; the lock lets one of them at a time call the
  // sink.
  std::lock_guard<std::mutex> lock(linesMutex_);
  lines_(line);
}

}  // namespace tavenor::emulator
