// The viewer fuzz input's Ctrl-C at a key check raises SIGINT only where the
// viewer's own handler takes it; where a real Ctrl-C would end the process
// (the palette being chosen, before the picture is drawn) nothing happens.
// The in-process runs of one fuzzing process keep it so whatever ran before
// them, and give SIGINT back to the handler the process had.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cjpeg.h"
#include "fuzz_inputs.h"
#include "platform_control.h"

namespace {

// A viewer fuzz input: the header bytes all 0 (captured console, ESC as the
// key) but the options' byte 1, the process's byte 8 and Ctrl-C's byte 9.
std::string ViewerInput(uint8_t options, uint8_t process, uint8_t ctrl_c, const std::string& jpeg) {
  std::string input(kViewerHeaderBytes, '\0');
  input[1] = static_cast<char>(options);
  input[8] = static_cast<char>(process);
  input[9] = static_cast<char>(ctrl_c);
  return input + jpeg;
}

void RunInput(const std::string& input) {
  RunViewerOnInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

const std::string& Photo() {
  static const std::string jpeg = Cjpeg(SyntheticPhoto(64, 48, 3));
  return jpeg;
}

// -p1, which wants no palette file. The runs that draw a picture leave
// break requests enabled, as the viewer's end does; the next run's reset
// comes after them.
const std::string& DrawnRun() {
  static const std::string input = ViewerInput(1, 0, 0, Photo());
  return input;
}

extern "C" void HandlerOfTheProcess(int) {}

TEST(FuzzInterruptControl, NoSignalWhereCtrlCWouldEndTheProcess) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process whose start-up guards SIGINT first
  // -p3; the platform's start-up before the run; Ctrl-C at the second key
  // check, while the palette is chosen.
  const std::string interrupted = ViewerInput(0x03, 0x50, 0x02, Photo());
  EXPECT_EXIT(
      {
        RunInput(DrawnRun());
        RunInput(interrupted);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(FuzzInterruptControl, SigintGoesBackToTheHandlerOfTheProcess) {
  struct sigaction own {};
  own.sa_handler = HandlerOfTheProcess;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);
  RunInput(DrawnRun());
  struct sigaction viewer {};
  sigaction(SIGINT, nullptr, &viewer);
  ResetPlatform();
  struct sigaction after {};
  sigaction(SIGINT, &before, &after);
  EXPECT_NE(viewer.sa_handler, HandlerOfTheProcess) << "the run left no handler of the viewer's";
  EXPECT_EQ(after.sa_handler, HandlerOfTheProcess);
}

}  // namespace
