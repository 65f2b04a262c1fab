// tavenor-host: a stand-in for the platform that loads an add-in and calls it from the command
// line. Usage and output format: README.md.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/host/command_line.h"
#include "tools/host/doctor.h"
#include "tools/host/host_session.h"
#include "tools/host/object_calls.h"
#include "tools/host/parameter_names.h"
#include "tools/host/report.h"
#include "tavenor_version.h"

namespace {

// Every command with one line, then the session's options and the call syntax. The manual
// (docs/tavenor-host.md in the release archive, README.md beside the sources) has the rest.
constexpr const char* Usage =
    "usage: tavenor-host [OPTION ...] ADDIN [CALL ...]\n"
    "       tavenor-host doctor [--lang ru|en] [--json] [--addin FILE] [ADDRESS]\n"
    "       tavenor-host support-bundle [--lang ru|en] [--addin FILE] [--address ADDRESS] FILE.zip\n"
    "       tavenor-host --help | -h | --version\n"
    "commands:\n"
    "  ADDIN [CALL ...]  load the add-in as the platform does and make the calls, one record each\n"
    "  doctor            report on the add-in file, data folder, sessions, journal, pending operations and log,\n"
    "                    each with a verdict; with ADDRESS also a live check of the terminal\n"
    "  support-bundle    write FILE.zip for support: the doctor's report, logs of 7 days, journals, session\n"
    "                    files without their tokens; card numbers masked\n"
    "  --help, -h        this text (and \"help\" as a line of --stdin)\n"
    "  --version         the version of this program\n"
    "options of a call session:\n"
    "  --json            one JSON object per line instead of readable text\n"
    "  --script FILE     read calls from a UTF-8 file, one per line, after those of the command line\n"
    "  --stdin           then read calls from standard input, each answered before the next is read\n"
    "  --class NAME      class name for GetClassObject (default: what GetClassNames gives)\n"
    "  --no-memory-manager  do not hand the object a memory manager at start\n"
    "  CALL is one argument: \"Method arg arg ...\" or a pseudo-call \"@name ...\" (docs/tavenor-host.md)\n"
    "  arguments: s:TEXT p:TEXT n:REAL r4:REAL i:N i2:N i8:N int:N ui1:N ui2:N ui4:N ui8:N uint:N\n"
    "             b:true|false e vt:CODE ref:ARG   (quote with \"...\"; escapes \\\" \\\\ \\n \\t \\uXXXX)\n"
    "exit: 0 fine, 1 a call could not be made, 2 usage or loading failed, 3 strings leaked or freed twice\n";

struct Options {
  bool help = false, version = false;
  bool json = false;
  bool memoryManager = true;
  bool standardInput = false;
  std::string script, className, addin;
  std::vector<std::string> calls;
};

bool parseOptions(const std::vector<std::string>& arguments, Options& options) {
  size_t at = 1;
  for (; at < arguments.size() && (arguments[at].rfind("--", 0) == 0 || arguments[at] == "-h"); ++at) {
    const std::string& option = arguments[at];
    if (option == "--help" || option == "-h" || option == "--version") {
      (option == "--version" ? options.version : options.help) = true;
      return true;
    } else if (option == "--json") {
      options.json = true;
    } else if (option == "--stdin") {
      options.standardInput = true;
    } else if (option == "--no-memory-manager") {
      options.memoryManager = false;
    } else if ((option == "--script" || option == "--class") && at + 1 < arguments.size()) {
      (option == "--script" ? options.script : options.className) = arguments[++at];
    } else {
      return false;
    }
  }
  if (at >= arguments.size()) return false;
  options.addin = arguments[at++];
  options.calls.assign(arguments.begin() + static_cast<long>(at), arguments.end());
  return true;
}

// The next call of a script or of standard input: one per line; blank lines and lines starting
// with # are skipped. False at the end of the input.
bool nextCall(std::istream& in, std::string& call) {
  while (std::getline(in, call)) {
    if (!call.empty() && call.back() == '\r') call.pop_back();
    const size_t first = call.find_first_not_of(" \t");
    if (first != std::string::npos && call[first] != '#') return true;
  }
  return false;
}

// A line of standard input that asks for the help text: "help" with nothing but blanks around.
bool isHelp(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line.compare(first, 4, "help") == 0 &&
         line.find_first_not_of(" \t", first + 4) == std::string::npos;
}

bool readScript(const std::string& path, std::vector<std::string>& calls) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string call;
  while (nextCall(in, call)) calls.push_back(call);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  prepareOutput(stdout);
  const std::vector<std::string> arguments = commandLineArguments(argc, argv);
  // Support's commands; everything else is a call session.
  if (arguments.size() > 1 && arguments[1] == "doctor")
    return runDoctor({arguments.begin() + 2, arguments.end()}, arguments[0]);
  if (arguments.size() > 1 && arguments[1] == "support-bundle")
    return runSupportBundle({arguments.begin() + 2, arguments.end()}, arguments[0]);
  Options options;
  if (!parseOptions(arguments, options)) {
    std::fputs(Usage, stderr);
    return 2;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? Usage : "tavenor-host " TAVENOR_VERSION "\n", stdout);
    if (options.help) std::fputs(driverMethodsHelp().c_str(), stdout);
    return 0;
  }
  if (!options.script.empty() && !readScript(options.script, options.calls)) {
    std::fprintf(stderr, "tavenor-host: cannot read %s\n", options.script.c_str());
    return 2;
  }
  AddinExports exports;
  std::string error;
  if (!loadAddin(options.addin, exports, error)) {
    std::fprintf(stderr, "tavenor-host: cannot load %s: %s\n", options.addin.c_str(), error.c_str());
    return 2;
  }
  Report report(stdout, options.json);
  HostSession session(exports, report);
  if (!session.start(options.className, options.memoryManager, error)) {
    std::fprintf(stderr, "tavenor-host: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& call : options.calls) session.run(call);
  // Calls from standard input run as they arrive, each answered (and flushed) before the next is
  // read, so a driving program can choose a call from the answers to the earlier ones.
  std::string call;
  // "help" there prints the call syntax and the driver's methods instead of calling anything
  // (on standard error with --json, whose standard output holds only JSON lines).
  while (options.standardInput && nextCall(std::cin, call)) {
    if (isHelp(call)) {
      std::FILE* out = options.json ? stderr : stdout;
      std::fputs(Usage, out);
      std::fputs(driverMethodsHelp().c_str(), out);
      std::fflush(out);
      continue;
    }
    session.run(call);
  }
  return session.finish();
}
