// The one exit point: FinishRun prints the fault, gives the text screen back
// only when the fault asks for it, and hands on the fault's exit code.
#include <gtest/gtest.h>

#include "display/fmr_display.h"
#include "driver/finish_run.h"
#include "harness.h"
#include "messages.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"

namespace {

TEST(FinishRun, GivesTheTextScreenBackOnlyWhenTheFaultAsks) {
  struct Case {
    const char* what;
    Fault fault;
    uint8_t console_mode_after;
    int exit_code;
  } cases[] = {
      {"a fault while drawing", RunFault(fault_text::kJpegTruncated), fmr_bios::kTextConsoleMode, 3},
      {"Ctrl-C while drawing", SilentEnd(ExitCode::kNormal, true), fmr_bios::kTextConsoleMode, 0},
      {"the palette file not written after the picture",
       EarlyFault(fault_text::kPaletteWriteFailed), fmr_bios::kPictureShownMode, 3},
      {"too many colours to choose from", SilentEnd(ExitCode::kNormal, false),
       fmr_bios::kPictureShownMode, 0},
  };
  for (const Case& c : cases) {
    int exit_code = -1;
    RunCaptured([&] {
      Display display;
      TheScreen().console_mode = fmr_bios::kPictureShownMode;
      exit_code = static_cast<int>(FinishRun(c.fault, display));
    });
    EXPECT_EQ(TheScreen().console_mode, c.console_mode_after) << c.what;
    EXPECT_EQ(exit_code, c.exit_code) << c.what;
  }
}

}  // namespace
