#include "platform/os/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "platform/os/platform_reset.h"

namespace {

volatile std::sig_atomic_t interrupt_pending = 0;
volatile std::sig_atomic_t interrupt_signal_received = 0;
bool break_requests_enabled = false;
bool interrupt_handler_installed = false;
struct sigaction action_before_requests {};  // what EnableBreakRequests replaced

extern "C" void RecordInterrupt(int) {
  interrupt_pending = 1;
  interrupt_signal_received = 1;
}

}  // namespace

void EnableBreakRequests() {
  break_requests_enabled = true;
  interrupt_pending = 0;
  // A SIGINT the parent set to be ignored (nohup, a background job) stays
  // ignored; Ctrl-C typed into the window still counts.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked key read returns to act on it
  sigaction(SIGINT, &action, interrupt_handler_installed ? nullptr : &action_before_requests);
  interrupt_handler_installed = true;
}

void EndBreakRequests() {
  if (interrupt_handler_installed) sigaction(SIGINT, &action_before_requests, nullptr);
  interrupt_handler_installed = false;
  break_requests_enabled = false;
  interrupt_pending = 0;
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
  // What the process had before, as a new one would find it: the system's
  // default, or the handler of the program the runs live in (a fuzzer's).
  if (interrupt_handler_installed) sigaction(SIGINT, &action_before_requests, nullptr);
  interrupt_handler_installed = false;
  break_requests_enabled = false;
  interrupt_pending = 0;
  interrupt_signal_received = 0;
}
