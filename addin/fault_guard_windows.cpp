// Windows: a vectored exception handler registered for the length of the guarded call. It acts
// only for processor faults on a thread that is inside a guarded call and leaves the faulting
// code by __builtin_longjmp back to the guard; every other exception (C++ exceptions included,
// which mingw raises as SEH exceptions) goes on to the handlers after it.
#include <windows.h>

#include "addin/fault_guard.h"

namespace tavenor {

namespace {

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer
  volatile uint32_t faultCode;
};

thread_local GuardFrame* currentFrame = nullptr;

bool isProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
  GuardFrame* frame = currentFrame;
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (frame == nullptr || !isProcessorFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  frame->faultCode = code;
  __builtin_longjmp(frame->jump, 1);
}

// The guard's state is written before the jump target is set up and read after a jump; the
// compiler must neither move those stores across the setjmp nor keep them in registers.
inline void compilerBarrier() { asm volatile("" ::: "memory"); }

}  // namespace

bool runFaultGuarded(void (*body)(void*), void* context, uint32_t& faultCode) {
  PVOID handler = AddVectoredExceptionHandler(1, onException);
  GuardFrame frame;
  frame.faultCode = 0;
  GuardFrame* const outer = currentFrame;
  volatile bool completed = false;
  compilerBarrier();
  if (__builtin_setjmp(frame.jump) == 0) {
    currentFrame = &frame;
    compilerBarrier();
    body(context);
    compilerBarrier();
    completed = true;
  }
  compilerBarrier();
  currentFrame = outer;
  if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
  faultCode = frame.faultCode;
  return completed;
}

}  // namespace tavenor
