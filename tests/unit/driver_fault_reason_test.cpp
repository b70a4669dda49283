// The English reason of a fault: every catalogue text that ends a run has
// one (or the platform layer writes it), and a run that fails in memory or
// in the display writes exactly one reason line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cjpeg.h"
#include "driver/fault_reason.h"
#include "driver/run.h"
#include "harness.h"
#include "messages.h"
#include "platform/os/process.h"
#include "platform_control.h"
#include "stderr_capture.h"

namespace {

// The faults whose reason the files layer writes where it met the problem.
bool NotedByTheFilesLayer(const FaultText* text) {
  // Compares addresses, not wording, so a text matches only if it is the very catalogue object
  // listed here. A fault whose reason the files layer starts to write must be added to this list,
  // or the test below will expect a second reason for it.
  for (const FaultText* noted :
       {&fault_text::kJpegOpenFailed, &fault_text::kJpegReadError, &fault_text::kRgbOpenFailed,
        &fault_text::kRgbTruncated, &fault_text::kPaletteWriteFailed}) {
    if (noted == text) return true;
  }
  return false;
}

TEST(FaultReason, EveryTextThatEndsARunHasOne) {
  for (const FaultText* text : fault_text::kEveryFaultText) {
    // 7, 8 and 9 are arbitrary numbers for the reasons that print values.
    const std::string reason = FaultReason(RunFault(*text, 7, 8, 9), "pic.jpg");
    if (NotedByTheFilesLayer(text)) {
      // An empty reason keeps the same problem from being explained twice.
      EXPECT_EQ(reason, "") << text->text;
      continue;
    }
    EXPECT_NE(reason, "") << text->text;
    // A percent sign left over would mean a format placeholder that was never filled in.
    EXPECT_EQ(reason.find('%'), std::string::npos) << reason;
    EXPECT_EQ(reason.find("unnamed"), std::string::npos) << reason;
    // Allows printable ASCII only, which also rules out line breaks. Bytes from 0x80 up fail
    // whether char is signed or not.
    EXPECT_TRUE(std::all_of(reason.begin(), reason.end(), [](char c) { return c >= ' ' && c < 0x7F; }))
        << reason;
  }
}

TEST(FaultReason, SaysWhatTheFaultCarries) {
  // The wrappers add to a fault what its reason needs: AtByte the position, shown in decimal and
  // hex (300 = 0x12C), and Because the explanation after the colon. AlreadyNoted and SilentEnd
  // must both give an empty reason. The component count selects the wording: 4 brings the hint
  // about conversion, 2 does not.
  struct Case {
    const char* what;
    Fault fault;
    std::string file_name;
    std::string reason;
  } cases[] = {
      {"a data error at its byte", AtByte(300, RunFault(fault_text::kMarkerInData, 0xD9)), "a.jpg",
       "bad JPEG data in a.jpg at byte 300 (0x12C): a marker FF D9 inside the entropy-coded data "
       "of the scan"},
      {"standard input named as the notes name it",
       AtByte(300, RunFault(fault_text::kMarkerInData, 0xD9)), "-",
       "bad JPEG data in standard input at byte 300 (0x12C): a marker FF D9 inside the "
       "entropy-coded data of the scan"},
      {"a command-line error", Because("-z takes the zoom factor: 1 or more",
                                       NamedFault(fault_text::kBadParameter, "-z0")),
       "", "bad argument \"-z0\": -z takes the zoom factor: 1 or more"},
      {"the display", RunFault(fault_text::kScrollError, 1, 2, 3), "a.jpg",
       "the display failed: the screen could not be scrolled (BIOS AH=1, DX=2, CX=3)"},
      {"four components: a conversion shows them",
       RunFault(fault_text::kUnknownColorSpace, 4), "a.jpg",
       "cannot show a.jpg: its frame has 4 components in one scan; the viewer shows 3 (YCbCr "
       "colour) or 1 (grey); MIRUKA_CONVERT=1 shows a CMYK or YCCK file, converted to YCbCr in "
       "memory"},
      {"two components: no conversion helps", RunFault(fault_text::kUnknownColorSpace, 2), "a.jpg",
       "cannot show a.jpg: its frame has 2 components in one scan; the viewer shows 3 (YCbCr "
       "colour) or 1 (grey)"},
      {"separate scans", RunFault(fault_text::kNonInterleaveUnsupported, 3), "a.jpg",
       "cannot show a.jpg: its 3 components are coded in separate scans (non-interleaved), which "
       "the viewer does not decode; MIRUKA_CONVERT=1 shows it, converted losslessly in memory"},
      {"noted where it was met", AlreadyNoted(EarlyFault(fault_text::kOutOfMemory)), "a.jpg", ""},
      {"Ctrl-C", SilentEnd(ExitCode::kNormal, true), "a.jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultReason(c.fault, c.file_name), c.reason) << c.what;
}

TEST(FaultReason, AMemoryOrDisplayFailureWritesOneLine) {
  TempDir dir;
  const std::string file = dir.File("pic.jpg");
  // The picture is written before a failure is armed, so the failure cannot hit the preparation.
  WriteFileBytes(file, Cjpeg(SyntheticPhoto(64, 48, 3, 5), {"-sample", "2x2"}));
  // Lambdas without captures convert to the plain function pointer in arm. The last three numbers
  // given to FailNextBiosCall come back in the expected line as AH=5, DX=1 and CX=2.
  struct Case {
    const char* what;
    void (*arm)();
    int exit_code;
    std::string line;
  } cases[] = {
      {"no memory for the band buffers", [] { FailAllocationAfter(0); }, 4,
       "miruka: out of memory: the band buffers of the picture (3 KiB) could not be had\n"},
      {"the palette not set", [] { FailNextBiosCall(0x92, 0x83, 5, 1, 2); }, 4,
       "miruka: the display failed: the palette could not be set (BIOS AH=5, DX=1, CX=2)\n"},
  };
  // RunViewer takes writable char pointers, so named strings hold the arguments and must outlive
  // the loop. The count of 3 leaves out the closing null.
  std::string program = "miruka", info = "-i0", name = file;
  char* argv[] = {program.data(), info.data(), name.data(), nullptr};
  for (const Case& c : cases) {
    // A new capture for each case, begun before the run, keeps one case's line out of the next
    // comparison.
    StderrCapture errors;
    ViewerRun run = RunCaptured([&] {
      // Arming inside the captured run, right before the viewer starts, keeps the failure away
      // from the harness's own work.
      c.arm();
      // Passes the viewer's result on as the exit code that RunCaptured returns in run.
      ExitProcess(ToInt(RunViewer(3, argv)));
    });
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    // Comparing the whole captured text proves that there is one line and nothing else.
    EXPECT_EQ(errors.Finish(), c.line) << c.what;
  }
  // The armed failures live in the platform layer, outside this test, and must not reach later
  // ones. The checks above are EXPECTs, so a failed one does not skip this call.
  ResetPlatform();
}

}  // namespace
