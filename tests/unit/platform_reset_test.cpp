// ResetPlatform between in-process runs: every part of the platform that
// keeps state from call to call is back where a new process finds it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "harness.h"
#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "platform/os/console_control.h"
#include "platform/os/file_replacement.h"
#include "platform/os/files.h"
#include "platform/os/interrupt.h"
#include "platform/os/memory.h"
#include "platform/os/process.h"
#include "platform/present/presenter.h"
#include "platform_control.h"

namespace {

// What `body` writes to standard output (file descriptor 1).
std::string StandardOutputOf(const std::function<void()>& body) {
  // Text already buffered has to leave before the descriptor is switched, or it would turn up in
  // the captured output.
  std::fflush(stdout);
  int ends[2];
  if (pipe(ends) != 0) return "(no pipe)";
  int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  // Descriptor 1 is now the only write end, so putting the old one back closes the pipe for
  // writing and lets the read loop below reach its end.
  close(ends[1]);
  // Nothing reads the pipe until `body` returns, so it must write less than a pipe holds, and must
  // flush whatever it wants captured.
  body();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(ends[0]);
  return text;
}

// Gives the AH of a clear-screen call: 0 when it worked, or the code of a failure set up
// beforehand.
uint8_t ClearScreenResult() {
  Registers in{};
  in.set_ah(fmr_bios::kClearScreen);
  Registers out{};
  SoftwareInterrupt(fmr_bios::kGraphicsInterrupt, in, out, nullptr, 0);
  return out.ah();
}


TEST(PlatformReset, ConsoleWritesShiftJisUnheldAndForgetsWhatWasPending) {
  TempDir folder;
  ScopedEnv screen_file("MIRUKA_SCREEN", folder.File("screen.png"));
  const std::string kanji = Sjis("画面");
  std::string written = StandardOutputOf([&] {
    ResetPlatform();
    UseConsoleEncoding(ConsoleEncoding::kUtf8);
    HoldConsoleOutput(true);
    Print("kept back");
    ResetPlatform();
    Print("%s", kanji.c_str());
    FlushConsole();
  });
  // An exact match shows three things at once: the held text was dropped, holding is off, and the
  // bytes are Shift-JIS again rather than UTF-8.
  EXPECT_EQ(written, kanji);
}

TEST(PlatformReset, EveryTestControlIsOffAndEveryHeldThingGivenBack) {
  TempDir folder;
  ScopedEnv screen_file("MIRUKA_SCREEN", folder.File("screen.png"));
  WriteFileBytes(folder.File("input"), "abc");
  std::string sink;
  std::string keys = "k";
  int handle = -1;
  int syncs_watched = 0;
  std::string written = StandardOutputOf([&] {
    ResetPlatform();
    CaptureConsole(&sink);
    CaptureExit(true);
    SupplyKeys(&keys, true);
    FailAllocationAfter(0);
    FailFileReadAfter(0);
    FailNextBiosCall(fmr_bios::kGraphicsInterrupt, fmr_bios::kClearScreen, 9, 0, 0);
    WatchSyncs([&](int) { ++syncs_watched; });
    EnableBreakRequests();
    RaiseInterrupt();
    // Left open on purpose, so that the reset has a file to close.
    handle = OpenFileForReading(folder.File("input").c_str());
    ResetPlatform();
    Print("to standard output");
    FlushConsole();
  });
  EXPECT_EQ(sink, "");
  EXPECT_EQ(written, "to standard output");
  // F_GETFD fails on a closed descriptor. This has to be checked before the next file is opened,
  // since that one may be given the same number.
  EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the file is still open";

  void* block = FarAlloc(16);
  EXPECT_NE(block, nullptr);
  FarFree(block);
  int input = OpenFileForReading(folder.File("input").c_str());
  uint8_t bytes[4];
  // Four bytes are asked of a three-byte file, so 3 is a genuine short read and not the failure
  // set up above.
  EXPECT_EQ(ReadFileBlock(input, bytes, 4), 3);
  CloseFile(input);
  EXPECT_EQ(ClearScreenResult(), 0);
  // A complete replacement gives a watcher left in place the chance to be called; the count below
  // must still be 0.
  FileReplacement replacement;
  std::string reason;
  ASSERT_TRUE(replacement.Begin(folder.File("replaced"), reason)) << reason;
  EXPECT_TRUE(replacement.Finish(true, reason)) << reason;
  EXPECT_EQ(syncs_watched, 0);
  RaiseInterrupt();
  EXPECT_FALSE(TakeBreakRequest()) << "break requests are still enabled";
  // Runs in a child process, which ends with code 7 only if exits are no longer captured.
  EXPECT_EXIT(ExitProcess(7), ::testing::ExitedWithCode(7), "");
}

TEST(PlatformReset, PresentationIsDetachedAndTheShownPictureBringsNothingUp) {
  TempDir folder;
  ScopedEnv screen_file("MIRUKA_SCREEN", folder.File("screen.png"));
  ScopedEnv display("MIRUKA_DISPLAY", "auto");
  ResetPlatform();
  StartPresentation();
  // Shows that an observer really was attached; otherwise finding none after the reset would prove
  // nothing.
  EXPECT_NE(TheScreen().observer, nullptr);
  ResetPlatform();
  EXPECT_EQ(TheScreen().observer, nullptr);
  Registers in{};
  in.set_ah(fmr_bios::kSetConsoleMode);
  // Switching to the shown picture must not attach an observer again by itself once the reset has
  // detached it.
  in.set_al(fmr_bios::kPictureShownMode);
  Registers out{};
  SoftwareInterrupt(fmr_bios::kConsoleInterrupt, in, out, nullptr, 0);
  EXPECT_EQ(TheScreen().observer, nullptr);
  // Leaves a clean platform for the next test, while the temporary folder and both variables are
  // still in place.
  ResetPlatform();
}

}  // namespace
