#include "platform/os/process.h"

#include <cstdlib>

#include "platform/machine/emulated_screen.h"
#include "platform/os/console.h"
#include "platform/os/console_control.h"
#include "platform/os/terminal_modes.h"
#include "platform/present/presenter.h"
#include "platform/testing/test_seam.h"

void ExitProcess(int exit_code) {
  // The display keeps what it shows when a program ends, even one that ends
  // without giving the console back (a failed palette-file write): so does
  // the screen file.
  SaveScreenContentIfChanged();
  if (ExitCaptured()) {
    FlushConsole();
    throw ProcessExitRequest{exit_code};
  }
  // The window or the terminal's normal screen comes back first, so that the
  // text held meanwhile lands on the normal screen.
  StopPresentation();
  FinishConsoleOutput();
  RestoreTerminalModes();
  std::exit(exit_code);
}
