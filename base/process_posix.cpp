#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "base/process.h"

namespace tavenor {

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

bool processRunning(uint32_t processId) {
  if (processId == 0 || processId > 0x7fffffffu) return false;
  // Signal 0 only checks; EPERM means it exists but belongs to another user.
  return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

}  // namespace tavenor
