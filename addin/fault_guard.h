// Runs a piece of code so that a processor fault inside it (access violation, integer division by
// zero, illegal instruction and the like) abandons that code instead of ending the process.
//
// The protection is in force only on the calling thread and only while the body runs: before
// and after, faults reach whatever handling the host process has installed. The abandoned code
// gets no chance to clean up: locks it held stay held and memory it allocated is lost, so the
// guard is a last line of defence, not a way of working.
//
// Fault codes are the Windows exception codes on every OS: 0xC0000005 for an access violation
// (SIGSEGV, SIGBUS), 0xC0000094 for integer division by zero, 0xC000001D for an illegal
// instruction, and the matching codes for the other kinds.
#pragma once

#include <cstdint>

namespace tavenor {

// True when body(context) ran to its end; false with faultCode set when a fault abandoned it.
// body must not let a C++ exception escape.
bool runFaultGuarded(void (*body)(void*), void* context, uint32_t& faultCode);

}  // namespace tavenor
