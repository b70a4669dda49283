#include "platform/os/startup.h"

#include "platform/os/console_control.h"
#include "platform/present/presenter.h"
#include "platform/os/terminal_modes.h"

void StartPlatform() {
  GuardTerminalModes();
  UseConsoleEncoding(ConsoleEncodingOfProcess());
  StartPresentation();
}
