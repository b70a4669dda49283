/*
 * Guards terminal modes and sets the console encoding before presentation starts.
 */
#include "startup.h"

#include "console_control.h"
#include "presenter.h"
#include "terminal_modes.h"

void StartPlatform() {
  GuardTerminalModes();
  UseConsoleEncoding(ConsoleEncodingOfProcess());
  StartPresentation();
}
