// Ctrl-C stops a shell loop: in `for f in ...; do miruka "$f"; done` under
// bash, one Ctrl-C at the key wait or while the picture is drawn ends the
// viewer by SIGINT once it has done everything it does at its end (the
// picture so far in the screen file, the terminal restored), so bash stops
// the loop and itself ends with status 130.
#include <gtest/gtest.h>

#include <string>
#include <ostream>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "present_support.h"
#include "screen_png.h"

namespace {

const milliseconds kRunLimit(60000);  // a sanitizer build on a busy machine is slow
const milliseconds kShortLimit(10000);

enum class Moment { kKeyWait, kDrawing };

struct LoopCase {
  const char* what;
  Moment moment;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.what; }

class PresentCitizenLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(PresentCitizenLoop, OneCtrlCEndsTheLoopWithStatus130AndTheScreenFileWritten) {
  if (!ProgramAvailable("tmux") || !ProgramAvailable("bash")) GTEST_SKIP() << "tmux or bash missing";
  const LoopCase& c = GetParam();
#if !MIRUKA_HAVE_CHAFA
  // Without a presenter the drawing is over before a Ctrl-C could come.
  if (c.moment == Moment::kDrawing) GTEST_SKIP() << "this build draws nothing into a terminal";
#endif
  const std::string display = c.moment == Moment::kDrawing ? "terminal" : "none";
  TempDir dir;
  if (c.moment == Moment::kDrawing) {
    // Tall enough that drawing it, scrolling through the screen, takes a
    // while, drawn by the reference kernels.
    ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(30000), dir.File("1.jpg"), {"-quality", "75"}));
  } else {
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(160, 120, 3, 5)), dir.File("1.jpg"),
                               {"-quality", "85"}));
  }
  WriteFileBytes(dir.File("2.jpg"), ReadFileBytes(dir.File("1.jpg")));
  WriteFileBytes(dir.File("3.jpg"), ReadFileBytes(dir.File("1.jpg")));
  // sh outlives the Ctrl-C and tells how bash ended; bash runs the loop as a
  // user would type it, each viewer's status in the log.
  WriteFileBytes(dir.File("run.sh"),
                 "cd " + dir.path() + "\n"
                 "trap true INT\n"
                 "stty -g > stty.before\n"
                 "bash -c 'for f in 1 2 3; do MIRUKA_SCREEN=" + dir.File("screen.png") +
                     " MIRUKA_DISPLAY=" + display +
                     (c.moment == Moment::kDrawing ? " MIRUKA_KERNELS=reference" : "") +
                     " " MIRUKA_BINARY " -i1 \"$f.jpg\"; "
                     "echo \"$f $?\" >> log; done'\n"
                 "s=$?; stty -g > stty.after\n"  // before the status the test waits for
                 "echo $s > status.tmp && mv status.tmp status\n"
                 "exec sleep 300\n");
  TmuxSession session(120, 40, "sh " + dir.File("run.sh"),
                      EnvironmentWith({"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TMUX", "MIRUKA_CONSOLE",
                                       "MIRUKA_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY"}));
  ASSERT_TRUE(session.started());
  auto ended = [&] { return FileExists(dir.File("status")); };
  if (c.moment == Moment::kKeyWait) {
    // The bell rings at the key wait.
    ASSERT_TRUE(WaitUntil([&] { return session.Format("#{window_bell_flag}") == "1" || ended(); },
                          kRunLimit));
  } else {
    // The picture shows while it is still being drawn; the bell has not rung.
    ASSERT_TRUE(WaitUntil([&] { return PictureGlyphs(session.Capture()) > 200 || ended(); },
                          kRunLimit, milliseconds(20)));
    ASSERT_NE(session.Format("#{window_bell_flag}"), "1") << "the drawing ended before Ctrl-C";
  }
  ASSERT_FALSE(ended()) << session.Capture(true);
  session.SendKeys("C-c");
  ASSERT_TRUE(WaitUntil(ended, kShortLimit)) << session.Capture(true);
  std::string status = ReadFileBytes(dir.File("status"));
  EXPECT_EQ(status.substr(0, status.find('\n')), "130") << c.what;
  // No viewer ended normally, so the loop never went on to 2.jpg.
  EXPECT_FALSE(FileExists(dir.File("log"))) << ReadFileBytes(dir.File("log"));
  ScreenPng screen = ReadScreenPng(dir.File("screen.png"));
  ASSERT_TRUE(screen.ok) << "no screen file";
  bool any_pixel = false;
  for (uint8_t index : screen.pixels) any_pixel = any_pixel || index != 0;
  EXPECT_TRUE(any_pixel) << "the picture so far is not in the screen file";
  EXPECT_EQ(ReadFileBytes(dir.File("stty.after")), ReadFileBytes(dir.File("stty.before")));
  EXPECT_NE(session.Format("#{alternate_on}"), "1");
}

INSTANTIATE_TEST_SUITE_P(Moments, PresentCitizenLoop,
                         testing::Values(LoopCase{"at the key wait", Moment::kKeyWait},
                                         LoopCase{"while drawing", Moment::kDrawing}),
                         [](const testing::TestParamInfo<LoopCase>& info) {
                           return info.param.moment == Moment::kKeyWait ? std::string("KeyWait")
                                                                        : std::string("Drawing");
                         });

}  // namespace
