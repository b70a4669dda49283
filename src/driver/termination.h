// How the viewer ends after a fatal condition.
#pragma once

// RestoreTextScreen, then exit with the code: for failures once JPEG data is
// being parsed or the display is in use.
[[noreturn]] void FailRun(int exit_code);

// Exit without touching the screen: command-line and palette-file errors.
[[noreturn]] void ExitRun(int exit_code);
