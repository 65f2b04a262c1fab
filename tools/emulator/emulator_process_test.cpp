// The program itself, as scripts and the end-to-end tests start it: the listening line, the port
// file, and a clean exit on SIGTERM even while a registration is held.
#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

extern char** environ;

namespace {

// Reads one line from `fd`, giving up after 10 s.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 1000) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0 || read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// Waits up to 10 s for the child; -1 when it did not end (it is killed then).
int waitForExit(pid_t pid) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EmulatorProcess, AnnouncesItsPortAndStopsCleanlyOnSigterm) {
  std::string portFile = ::testing::TempDir() + "tavenor-emulator-" + std::to_string(getpid()) + ".port";
  std::remove(portFile.c_str());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {TAVENOR_EMULATOR_BINARY, "--port", "0", "--port-file", portFile,
                                   "--register-delay-ms",   "manual"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  std::string line = readLine(out[0]);
  const std::string prefix = "tavenor-emulator listening on http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  int port = std::stoi(line.substr(prefix.size()));
  std::ifstream file(portFile);
  int written = 0;
  file >> written;
  EXPECT_EQ(written, port);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10);
  auto held = std::async(std::launch::async, [port] {
    httplib::Client registering("127.0.0.1", port);
    registering.set_read_timeout(20);
    return registering.Get("/v2/register?name=KASSA-1") ? 1 : 0;
  });
  // The request line is printed once it is answered, so wait through the state instead.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto state = client.Get("/emulator/state");
    if (state && state->body.find("\"pending\"") != std::string::npos) break;
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  kill(pid, SIGTERM);
  EXPECT_EQ(waitForExit(pid), 0);
  EXPECT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  close(out[0]);
  std::remove(portFile.c_str());
}

// A second emulator on a port that one already listens on must not start: the kernel would split
// a client's connections between the two.
TEST(EmulatorProcess, RefusesAPortThatIsTakenWithExitCodeOne) {
  httplib::Server first;
  const int port = first.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { first.listen_after_bind(); });
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> args = {TAVENOR_EMULATOR_BINARY, "--port", std::to_string(port), "--quiet"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  const std::string message = readLine(err[0]);
  EXPECT_EQ(waitForExit(pid), 1);
  EXPECT_EQ(message, "tavenor-emulator: port " + std::to_string(port) +
                         " on 127.0.0.1 is already in use (another tavenor-emulator, or another program, listens "
                         "there); stop it or choose another --port");
  close(err[0]);
  first.stop();
  serving.join();
}

}  // namespace
