#include "platform/os/diagnostic.h"

#include <unistd.h>

#include <cstdio>

#include "platform/os/visible_controls.h"

void ReportPlatformProblem(const std::string& text) {
  // A note names what came from outside (a file name, a path); on a
  // terminal its controls are shown, never obeyed.
  if (isatty(STDERR_FILENO) == 1) {
    std::fprintf(stderr, "miruka: %s\n",
                 WithVisibleControls(text, ConsoleEncoding::kUtf8).c_str());
    return;
  }
  std::fprintf(stderr, "miruka: %s\n", text.c_str());
}
