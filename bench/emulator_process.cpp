/*
 * Runs the emulator binary as a child and learns its port through a file. The constructor makes a
 * temporary folder, spawns the child with the port file's path there, and polls that file until it
 * holds a nonzero number. address() and control() then build on that port, and the destructor ends
 * the child before deleting the folder.
 */
#include "bench/emulator_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text.h"

extern char** environ;

namespace tavenor::bench {

namespace {

[[noreturn]] void giveUp(const char* what) {
  std::fprintf(stderr, "emulator: %s (binary %s)\n", what, TAVENOR_EMULATOR_BINARY);
  std::exit(2);
}

// Claims the whole body as consumed: a smaller count would make libcurl abort the transfer, and
// without a callback it would print the body to stdout.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& options) {
  char pattern[] = "/tmp/tavenor-bench-emulator-XXXXXX";
  if (mkdtemp(pattern) == nullptr) giveUp("no temporary folder");
  folder_ = pattern;
  const std::string portFile = folder_ + "/port";
  std::vector<std::string> args = {TAVENOR_EMULATOR_BINARY, "--port", "0", "--port-file", portFile, "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its one "listening" line would land in the middle of the benchmark's table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) giveUp("cannot start");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A missing, empty or non-numeric file leaves port_ at 0, which means another try 10 ms later.
  while (port_ == 0) {
    std::ifstream file(portFile);
    unsigned number = 0;
    if (file >> number) port_ = static_cast<uint16_t>(number);
    if (port_ == 0 && std::chrono::steady_clock::now() > deadline) giveUp("no port file within 10 s");
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

EmulatorProcess::~EmulatorProcess() {
  // With pid_ still -1, kill would signal every process this user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::u16string EmulatorProcess::address() const { return u"127.0.0.1:" + utf8ToWide(std::to_string(port_)); }

bool EmulatorProcess::control(const std::string& pathAndQuery) const {
  CURL* easy = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  // A 404 also counts as CURLE_OK here, so the status is checked separately.
  long status = 0;
  const bool done =
      curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  curl_easy_cleanup(easy);
  return done && status == 200;
}

}  // namespace tavenor::bench
