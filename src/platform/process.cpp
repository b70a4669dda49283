/*
 * Flushes the console before exiting, or throws the code when exits are captured.
 */
#include "process.h"

#include <cstdlib>

#include "console.h"
#include "platform_control.h"
#include "platform_state.h"

void ExitProcess(int exit_code) {
  FlushConsole();
  if (Platform().capture_exit) throw ProcessExitRequest{exit_code};
  std::exit(exit_code);
}
