// Which process this is, and whether another one still runs: the cash desk's driver may be
// loaded by several processes at once (two platform windows, a terminal server), and an
// operation one of them is following must not be settled by another meanwhile.
#pragma once

#include <cstdint>

namespace tavenor {

uint32_t currentProcessId();
// True while a process with this id exists (a recycled id reads as running: the caller waits
// longer, never less). False for 0.
bool processRunning(uint32_t processId);

}  // namespace tavenor
