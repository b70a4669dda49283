#include "platform/os/interrupt.h"

#include <csignal>

#include "platform/testing/platform_reset.h"

namespace {

volatile std::sig_atomic_t interrupt_pending = 0;
void (*interrupt_handler)() = nullptr;

extern "C" void RecordInterrupt(int) { interrupt_pending = 1; }

}  // namespace

void InstallInterruptHandler(void (*handler)()) {
  interrupt_handler = handler;
  interrupt_pending = 0;
  struct sigaction action {};
  action.sa_handler = RecordInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked key read returns to act on it
  sigaction(SIGINT, &action, nullptr);
}

void ActOnPendingInterrupt() {
  if (interrupt_pending == 0 || interrupt_handler == nullptr) return;
  interrupt_pending = 0;
  interrupt_handler();
}

void RaiseInterrupt() { interrupt_pending = 1; }

void ResetInterruptHandling() {
  if (interrupt_handler != nullptr) std::signal(SIGINT, SIG_DFL);
  interrupt_handler = nullptr;
  interrupt_pending = 0;
}
