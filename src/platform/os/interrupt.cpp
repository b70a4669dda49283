#include "platform/os/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "platform/testing/platform_reset.h"

namespace {

volatile std::sig_atomic_t interrupt_pending = 0;
volatile std::sig_atomic_t interrupt_signal_received = 0;
bool break_requests_enabled = false;

extern "C" void RecordInterrupt(int) {
  interrupt_pending = 1;
  interrupt_signal_received = 1;
}

}  // namespace

void EnableBreakRequests() {
  break_requests_enabled = true;
  interrupt_pending = 0;
  struct sigaction action {};
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked key read returns to act on it
  sigaction(SIGINT, &action, nullptr);
}

bool BreakPending() { return interrupt_pending != 0 && break_requests_enabled; }

bool TakeBreakRequest() {
  if (!BreakPending()) return false;
  interrupt_pending = 0;
  return true;
}

void RaiseInterrupt() { interrupt_pending = 1; }

bool InterruptSignalReceived() { return interrupt_signal_received != 0; }

void EndByInterruptSignal() {
  std::signal(SIGINT, SIG_DFL);
  sigset_t interrupt_only;
  sigemptyset(&interrupt_only);
  sigaddset(&interrupt_only, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt_only, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);  // not reached: the default action ends the process
}

void ResetInterruptHandling() {
  if (break_requests_enabled) std::signal(SIGINT, SIG_DFL);
  break_requests_enabled = false;
  interrupt_pending = 0;
  interrupt_signal_received = 0;
}
