#include "platform/os/process.h"

#include <cstdlib>
#include <new>

#include "common/exit_code.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/console_control.h"
#include "platform/os/diagnostic.h"
#include "platform/os/interrupt.h"
#include "platform/os/memory.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"
#include "platform/os/terminal_modes.h"
#include "platform/present/presenter.h"

int FinishFileRun(int exit_code) {
  // The display keeps what it shows when a program ends, even one that ends
  // without giving the console back (a failed palette-file write): so does
  // the screen file. What was printed is out first: a death while the file
  // is written loses none of it.
  FinishConsoleText();
  FlushConsole();
  try {
    SaveScreenContentIfChanged();
  } catch (const std::bad_alloc&) {
    // The screen itself could not be had: there is nothing to save.
    ReleaseMemoryReserve();
  }
  // A screen file that does not hold the screen is a display that failed:
  // a script taking a screenshot must be able to tell (the write's own note
  // says why).
  if (exit_code == ToInt(ExitCode::kNormal) && ScreenFileWriteFailed()) {
    ReportPlatformProblem("the run ends with exit code 4: the screen file could not be written");
    exit_code = ToInt(ExitCode::kDisplay);
  }
  return exit_code;
}

void BeginNextFileRun() {
  // A file that ended without giving the console back (a failed palette-file
  // write) leaves the terminal as the end of its process would: its normal
  // screen back, the text held meanwhile written.
  SetEmulatedConsoleMode(fmr_bios::kTextConsoleMode);
  BringUpAgainIfClosed();
  ResetEmulatedScreen();
  CloseAllFiles();
  ReserveMemoryForShortage();
}

void ExitProcess(int exit_code) {
  exit_code = FinishFileRun(exit_code);
  if (platform_hooks.before_exit != nullptr) {
    FlushConsole();
    platform_hooks.before_exit(exit_code);
  }
  // The window or the terminal's normal screen comes back first, so that the
  // text held meanwhile lands on the normal screen.
  StopPresentation();
  FinishConsoleOutput();
  RestoreTerminalModes();
  // Ctrl-C ends the process by SIGINT once everything above is done, as
  // Linux programs end, so that a shell stops its loop.
  if (InterruptSignalReceived()) EndByInterruptSignal();
  std::exit(exit_code);
}
