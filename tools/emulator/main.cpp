// tavenor-emulator: parses the command line, serves until SIGTERM or SIGINT, then stops cleanly.
#include "emulator_options.h"
#include "emulator_server.h"
#include "tavenor_version.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>

using namespace tavenor::emulator;

namespace {

// Written next to the target and renamed, so that a reader never sees a half-written number.
bool writePortFile(const std::string& path, int port) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << port << "\n";
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  EmulatorOptions options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "tavenor-emulator: " << error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  if (options.version) {
    std::cout << "tavenor-emulator " TAVENOR_VERSION "\n";
    return 0;
  }

  // Block the stop signals in every thread (the server's threads inherit this mask) and take
  // them with sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  EmulatorServer::LineSink lines;
  if (!options.quiet) {
    lines = [](const std::string& line) {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    };
  }
  EmulatorServer server(options.server, lines);
  if (!server.start(error)) {
    std::cerr << "tavenor-emulator: " << error << "\n";
    return 1;
  }
  // The port file first: whoever waits for either sign may then rely on both.
  if (!options.portFile.empty() && !writePortFile(options.portFile, server.port())) {
    std::cerr << "tavenor-emulator: cannot write " << options.portFile << "\n";
    server.stop();
    return 1;
  }
  std::printf("tavenor-emulator listening on %s\n", server.url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
