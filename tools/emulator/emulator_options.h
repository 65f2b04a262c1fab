// The emulator's command line.
#pragma once

#include "emulator_server.h"

#include <string>
#include <vector>

namespace tavenor::emulator {

struct EmulatorOptions {
  ServerOptions server;
  std::string portFile;  // receives the port number once listening; empty: none
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. False with `error` set for an unknown option, a
// missing or malformed value, or a host that is not a loopback address.
bool parseOptions(const std::vector<std::string>& args, EmulatorOptions& options, std::string& error);

// True for literal loopback addresses only (127.0.0.0/8 and ::1); no name is resolved.
bool isLoopbackAddress(const std::string& host);

std::string usageText();

}  // namespace tavenor::emulator
