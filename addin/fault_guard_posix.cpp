// Linux: sigaction handlers for the fault signals, installed while at least one guarded call runs
// in the process and restored to the previous ones when the last one ends. A fault on a thread
// that is not inside a guarded call is handed to the previous handler.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <mutex>

#include "addin/fault_guard.h"

namespace tavenor {

namespace {

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int SignalCount = sizeof(FaultSignals) / sizeof(FaultSignals[0]);

struct GuardFrame {
  sigjmp_buf jump;
  volatile uint32_t faultCode;
};

// initial-exec: the handler must not allocate when it reads this on a thread that never ran a
// guarded call.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* currentFrame = nullptr;

std::mutex installLock;
int activeGuards = 0;
struct sigaction previousActions[SignalCount];

uint32_t windowsCode(int signal, const siginfo_t* info) {
  if (signal == SIGILL) return 0xC000001Du;
  if (signal != SIGFPE) return 0xC0000005u;
  switch (info->si_code) {
    case FPE_INTDIV:
      return 0xC0000094u;
    case FPE_INTOVF:
      return 0xC0000095u;
    case FPE_FLTDIV:
      return 0xC000008Eu;
    case FPE_FLTOVF:
      return 0xC0000091u;
    case FPE_FLTUND:
      return 0xC0000093u;
    case FPE_FLTRES:
      return 0xC000008Fu;
    default:
      return 0xC0000090u;
  }
}

int slotOf(int signal) {
  for (int slot = 0; slot < SignalCount; ++slot) {
    if (FaultSignals[slot] == signal) return slot;
  }
  return 0;
}

// Passes a fault that is not ours to the handler that was there before us. A default or ignored
// disposition is put back, so that the faulting instruction runs again and meets it.
void forwardFault(int signal, siginfo_t* info, void* machineContext) {
  const struct sigaction& previous = previousActions[slotOf(signal)];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, machineContext);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
  }
}

void onFault(int signal, siginfo_t* info, void* machineContext) {
  GuardFrame* frame = currentFrame;
  if (frame == nullptr) {
    forwardFault(signal, info, machineContext);
    return;
  }
  frame->faultCode = windowsCode(signal, info);
  siglongjmp(frame->jump, 1);
}

void installHandlers() {
  std::lock_guard<std::mutex> lock(installLock);
  if (activeGuards++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int slot = 0; slot < SignalCount; ++slot) sigaction(FaultSignals[slot], &action, &previousActions[slot]);
}

void restoreHandlers() {
  std::lock_guard<std::mutex> lock(installLock);
  if (--activeGuards > 0) return;
  for (int slot = 0; slot < SignalCount; ++slot) sigaction(FaultSignals[slot], &previousActions[slot], nullptr);
}

}  // namespace

bool runFaultGuarded(void (*body)(void*), void* context, uint32_t& faultCode) {
  // A blocked synchronous fault signal kills the process outright, so the fault signals are
  // unblocked for the call and the caller's mask is put back afterwards.
  sigset_t faults, callerMask;
  sigemptyset(&faults);
  for (int signal : FaultSignals) sigaddset(&faults, signal);
  pthread_sigmask(SIG_UNBLOCK, &faults, &callerMask);
  installHandlers();

  GuardFrame frame;
  frame.faultCode = 0;
  GuardFrame* const outer = currentFrame;
  volatile bool completed = false;
  if (sigsetjmp(frame.jump, 1) == 0) {
    currentFrame = &frame;
    body(context);
    completed = true;
  }
  currentFrame = outer;

  restoreHandlers();
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  faultCode = frame.faultCode;
  return completed;
}

}  // namespace tavenor
