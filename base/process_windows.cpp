/*
 * Asks the system directly: a process that can be opened is judged by its exit code.
 */
#include <windows.h>

#include "base/process.h"

namespace tavenor {

uint32_t currentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

bool processRunning(uint32_t processId) {
  if (processId == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while another handle to it exists.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace tavenor
