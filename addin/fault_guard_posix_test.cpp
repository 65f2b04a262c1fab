// The guard must not take over the host's own crash handling: outside a guarded call the host's
// handlers and signal mask are exactly as the host left them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include "addin/fault_guard.h"

namespace tavenor {
namespace {

sigjmp_buf hostJump;
volatile sig_atomic_t hostSaw = 0;

void hostHandler(int signal) {
  hostSaw = signal;
  siglongjmp(hostJump, 1);
}

__attribute__((no_sanitize("address", "undefined"))) void writeThroughNull(void*) {
  volatile int* volatile target = nullptr;
  *target = 1;
}

TEST(FaultGuardPosixTest, HostHandlersAndMaskAreBackAfterTheCallAndFaultsOutsideReachTheHost) {
  struct sigaction host {
  }, saved[2];
  host.sa_handler = hostHandler;
  sigemptyset(&host.sa_mask);
  sigaction(SIGSEGV, &host, &saved[0]);
  sigaction(SIGFPE, &host, &saved[1]);
  sigset_t blocked, before, after;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGSEGV);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  pthread_sigmask(SIG_SETMASK, nullptr, &before);

  uint32_t code = 0;
  EXPECT_FALSE(runFaultGuarded(writeThroughNull, nullptr, code));
  EXPECT_EQ(code, 0xC0000005u);

  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal : {SIGUSR1, SIGSEGV, SIGFPE}) {
    EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
  }
  for (int signal : {SIGSEGV, SIGFPE}) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, hostHandler) << signal;
  }

  // A fault outside any guarded call goes to the host's handler.
  sigset_t segv;
  sigemptyset(&segv);
  sigaddset(&segv, SIGSEGV);
  pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
  hostSaw = 0;
  if (sigsetjmp(hostJump, 1) == 0) writeThroughNull(nullptr);
  EXPECT_EQ(hostSaw, SIGSEGV);

  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  sigaction(SIGSEGV, &saved[0], nullptr);
  sigaction(SIGFPE, &saved[1], nullptr);
}

}  // namespace
}  // namespace tavenor
