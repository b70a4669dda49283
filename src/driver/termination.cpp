/*
 * Ends the process directly; FailRun restores the text screen before exiting.
 */
#include "driver/termination.h"

#include "display/fmr_display.h"
#include "platform/os/process.h"

void FailRun(int exit_code) {
  RestoreTextScreen();
  ExitProcess(exit_code);
}

void ExitRun(int exit_code) { ExitProcess(exit_code); }
