/*
 * Turns the program's arguments into an EmulatorOptions in one pass from left to right, and holds
 * the help text. A value is taken from the argument after its option and checked at once, so
 * parsing ends at the first bad one with a message in `error`, while fields set before it keep
 * their new values. The rule that ties two options together, certificate and key, is checked after
 * the loop, so their order on the command line does not matter. Help and version only raise flags
 * here: the arguments after them are still parsed and can still fail.
 */
#include "emulator_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavenor::emulator {

namespace {

// Accepts the text only if strtoll consumed all of it: "8o80" stops at the 'o', so `*end` is not
// the terminator and the text is refused. `value` is written on success only.
bool parseInteger(const std::string& text, long long min, long long max, long long& value) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for one of its own.
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test: strtoll returns 0 for it and leaves `end` at the terminator,
  // which looks like a valid zero.
  if (text.empty() || *end != '\0' || errno != 0 || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace

bool isLoopbackAddress(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

// The defaults and ranges in this text are typed in by hand, so a change to a default or to an
// option in parseOptions has to be repeated here.
std::string usageText() {
  return "Usage: tavenor-emulator [options]\n"
         "A Smart POS terminal on loopback, speaking the terminal's REST API (/v2/...) over HTTP or\n"
         "HTTPS, with a control interface under /emulator/ and test amounts 4001-4005 that end in a\n"
         "decline, a cancel, no answer, an unknown status or a lost answer. Manual: docs/tavenor-emulator.md\n"
         "in the release archive (README.md beside the sources).\n"
         "\n"
         "  --host ADDR               loopback address to listen on (127.0.0.1; 127.0.0.0/8 or ::1)\n"
         "  --port N                  port (8080); 0 picks a free one\n"
         "  --https                   serve HTTPS with a self-signed certificate made at start\n"
         "  --cert FILE --key FILE    serve HTTPS with this PEM certificate and key instead\n"
         "  --auto KIND               how operations end: card (default), qr, alaqan, decline,\n"
         "                            cancel, unknown (resolved by /v2/actualize) or manual\n"
         "  --delay-ms N              in-progress time of an operation before it ends (300)\n"
         "  --register-delay-ms N     how long /v2/register holds before it is allowed (200);\n"
         "                            negative or 'manual': only the control interface allows\n"
         "  --token-lifetime-sec N    lifetime of an access token (86400)\n"
         "  --allow-reregister        let a known cash name register again instead of 105\n"
         "  --port-file PATH          write the port number there once listening\n"
         "  --quiet                   no line per request\n"
         "  --help, -h                this text\n"
         "  --version                 the version of this emulator\n"
         "\n"
         "Control interface (GET http://HOST:PORT/emulator/...; JSON answers):\n"
         "  state                     settings, registrations, cash desks, operations, transactions\n"
         "  log                       the API requests answered so far\n"
         "  reset                     forget everything, back to the start-up settings\n"
         "  config                    change settings (auto, delayMs, serialNum, terminalId, ...)\n"
         "  register/allow, register/reject   answer a held registration\n"
         "  outcome                   queue how the next operations end\n"
         "  resolve                   end an operation left in progress\n"
         "  session/expire, session/revoke    outdate or revoke cash desks' tokens\n"
         "  fault, faults/clear       script a fault on a path (refuse, reset, delay, status, ...)\n"
         "  (the terminal's screen as a web page: http://HOST:PORT/)\n";
}

bool parseOptions(const std::vector<std::string>& args, EmulatorOptions& options, std::string& error) {
  ServerOptions& server = options.server;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Moves `i` onto the value, so the loop's own ++i then goes on to the next option. The
    // argument is taken as it stands, even when it begins with "--".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = option + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    // A missing value keeps the message set by value(); a malformed one names the range, as in
    // "--port must be a whole number from 0 to 65535" for 65536.
    auto number = [&](long long min, long long max, long long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!parseInteger(text, min, max, out)) {
        error = option + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
      }
      return true;
    };
    long long n = 0;
    std::string text;
    if (option == "--help" || option == "-h") {
      options.help = true;
    } else if (option == "--version") {
      options.version = true;
    } else if (option == "--host") {
      if (!value(server.host)) return false;
      // The name is replaced by a literal first, because the check below accepts literals only.
      if (server.host == "localhost") server.host = "127.0.0.1";
      if (!isLoopbackAddress(server.host)) {
        error = "--host must be a loopback address (127.0.0.0/8 or ::1), not " + server.host;
        return false;
      }
    } else if (option == "--port") {
      if (!number(0, 65535, n)) return false;
      server.port = static_cast<int>(n);
    } else if (option == "--https") {
      server.https = true;
    } else if (option == "--cert") {
      if (!value(server.certFile)) return false;
    } else if (option == "--key") {
      if (!value(server.keyFile)) return false;
    } else if (option == "--auto") {
      if (!value(text)) return false;
      if (!parseOutcomeKind(text, server.model.autoOutcome.kind)) {
        error = "--auto must be card, qr, alaqan, decline, cancel, unknown or manual";
        return false;
      }
    } else if (option == "--delay-ms") {
      if (!number(0, 3600000, n)) return false;
      server.model.autoOutcome.delayMs = static_cast<int>(n);
    } else if (option == "--register-delay-ms") {
      // Looked at before number(), which would refuse the word as not being a whole number.
      if (i + 1 < args.size() && args[i + 1] == "manual") {
        ++i;
        server.model.registerDelayMs = -1;
      } else {
        if (!number(INT32_MIN, 3600000, n)) return false;
        // Every negative number is stored as -1, the same as 'manual': -250 becomes -1, while 0
        // stays 0 and means no delay.
        server.model.registerDelayMs = n < 0 ? -1 : static_cast<int>(n);
      }
    } else if (option == "--token-lifetime-sec") {
      // Ten years of 366 days, 316224000 seconds.
      if (!number(0, 10LL * 366 * 86400, n)) return false;
      server.model.tokenLifetimeSec = n;
    } else if (option == "--allow-reregister") {
      server.model.allowReregister = true;
    } else if (option == "--port-file") {
      if (!value(options.portFile)) return false;
    } else if (option == "--quiet") {
      options.quiet = true;
    } else {
      error = "unknown option " + option + " (see --help)";
      return false;
    }
  }
  // The two differ in emptiness exactly when one was given without the other.
  if (server.certFile.empty() != server.keyFile.empty()) {
    error = "--cert and --key go together";
    return false;
  }
  // A certificate implies HTTPS, so --https need not be given with it.
  if (!server.certFile.empty()) server.https = true;
  return true;
}

}  // namespace tavenor::emulator
