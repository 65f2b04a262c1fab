// tavenor-emulator as a child process for the benchmarks that talk to a terminal: started on a
// free loopback port, stopped (SIGTERM, then waited for) when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavenor::bench {

class EmulatorProcess {
 public:
  // Exits the program with a message when the emulator does not come up within 10 s.
  explicit EmulatorProcess(const std::vector<std::string>& options);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  uint16_t port() const { return port_; }
  std::u16string address() const;
  // A GET of the control interface (e.g. "/emulator/outcome?kind=card&delayMs=50"); true on 200.
  bool control(const std::string& pathAndQuery) const;

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string folder_;
};

}  // namespace tavenor::bench
