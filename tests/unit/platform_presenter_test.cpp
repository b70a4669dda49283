// What the terminal presenter reads from a terminal's answers, how it scales
// the screen, and how often a presenter may update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <string>
#include <vector>

#include "platform/present/screen_scaling.h"
#include "platform/present/terminal_colours.h"
#include "platform/present/terminal_query.h"
#include "platform/present/update_pacer.h"

namespace {

// Exercises the presenter's parsing, timing and colour choices, mostly through tables of inputs
// and expected results. A row's `what` is printed when an expectation fails, and since EXPECT does
// not stop the loop, the remaining rows still run. Scaling, placement and pacing work on made-up
// screens, windows and clock times, so they need no display and no sleeping. Only the query test
// talks to a device: it opens a pseudo-terminal pair and lets a second thread play the terminal
// while the query runs on the test's own thread.
struct AnswerCase {
  const char* what;
  std::string answer;
  bool answered;
  bool kitty;
  bool sixel;
};

// An answer counts only once a whole device attributes reply, ESC [ ? ... c, has arrived; even one
// with empty parameters will do. Sixel needs a parameter that is exactly 4, so 14 and 42 do not
// give it. Kitty needs an OK that comes before that reply. A parameter too large for 32 bits must
// not hide the 4 after it.
TEST(TerminalQuery, ReadsKittyAndSixelFromTheAnswers) {
  const std::vector<AnswerCase> cases = {
      {"nothing came", "", false, false, false},
      {"xterm without sixel", "\033[?1;2c", true, false, false},
      {"xterm -ti vt340", "\033[?63;1;2;4;6;9;15;22c", true, false, true},
      {"a 4 inside a larger number is not sixel", "\033[?64;14;42c", true, false, false},
      {"kitty", "\033_Gi=31;OK\033\\\033[?62;c", true, true, false},
      {"kitty refusing the format", "\033_Gi=31;EINVAL:bad\033\\\033[?62;c", true, false, false},
      {"kitty answer after DA1 is not ours", "\033[?62;c\033_Gi=31;OK\033\\", true, false, false},
      {"keys typed before the answer", "xy\033[A\033[?62;4c", true, false, true},
      {"an unfinished answer", "\033[?62;4", false, false, false},
      {"garbage", "\033[?;;c\033[?x4c", true, false, false},
      {"a huge parameter", "\033[?99999999999999999;4c", true, false, true},
  };
  for (const AnswerCase& c : cases) {
    TerminalGraphics graphics = ParseGraphicsAnswer(c.answer);
    EXPECT_EQ(graphics.answered, c.answered) << c.what;
    EXPECT_EQ(graphics.kitty, c.kitty) << c.what;
    EXPECT_EQ(graphics.sixel, c.sixel) << c.what;
  }
}

// A terminal of the test's own: the viewer's side and the side that answers.
class PseudoTerminal {
 public:
  // The terminal side can be opened only after grantpt and unlockpt have succeeded. If a step
  // fails, `terminal_` stays negative, which the test checks before going on. O_NOCTTY keeps the
  // pair from becoming the test process's controlling terminal.
  PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) close(terminal_);
    if (controller_ >= 0) close(controller_);
  }
  int terminal() const { return terminal_; }
  // Waits (at most a second) for the query, then sends `answer`.
  void AnswerWith(const std::string& answer) {
    // The time limit lets the answering thread end even if no query is ever written; without it
    // the join in the test would hang.
    pollfd request{controller_, POLLIN, 0};
    if (poll(&request, 1, 1000) <= 0) return;
    char query[256];
    if (read(controller_, query, sizeof query) <= 0) return;
    // With an empty answer the query is still taken in but nothing goes back, which is how a
    // silent terminal is played.
    if (!answer.empty() && write(controller_, answer.data(), answer.size()) < 0) return;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

TEST(TerminalQuery, AsksAndWaitsOnlyAsLongAsTheAnswerTakes) {
  struct Case {
    const char* what;
    std::string answer;
    bool answered;
    bool sixel;
    // Bounds on the time taken, against the 200 ms limit passed to the query. At most 150 shows
    // that a full answer ends the wait early; at least 190 shows that silence, or bytes that are
    // no attributes reply, use up the limit. The 900 leaves room for a busy machine.
    int at_least_ms;
    int at_most_ms;
  };
  const std::vector<Case> cases = {
      {"a sixel terminal", "\033[?62;4;22c", true, true, 0, 150},
      {"a terminal that says nothing", "", false, false, 190, 900},
      {"a terminal that answers strangely", "\033]11;?\007zz", false, false, 190, 900},
  };
  for (const Case& c : cases) {
    PseudoTerminal pty;
    // This must come before the thread starts: a failed ASSERT returns from the test, and
    // destroying a thread that was not joined ends the process.
    ASSERT_GE(pty.terminal(), 0);
    // The thread holds `pty` and `c` by reference, so it has to be joined before this turn of the
    // loop ends.
    std::thread terminal([&] { pty.AnswerWith(c.answer); });
    auto start = std::chrono::steady_clock::now();
    TerminalGraphics graphics = QueryTerminalGraphics(pty.terminal(), true, 200);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    terminal.join();
    EXPECT_EQ(graphics.answered, c.answered) << c.what;
    EXPECT_EQ(graphics.sixel, c.sixel) << c.what;
    EXPECT_FALSE(graphics.kitty) << c.what;
    EXPECT_GE(took, c.at_least_ms) << c.what;
    EXPECT_LE(took, c.at_most_ms) << c.what;
  }
}

// A small screen: register 0 black, 1 white, 2 red, 3 (1, 2, 3) in levels.
EmulatedScreen SmallScreen(int width, int height, const std::vector<uint8_t>& pixels) {
  EmulatedScreen screen{};
  screen.width = width;
  screen.height = height;
  // The pixels are taken as given, without being made to fit width x height; the test of a screen
  // without its pixels relies on that.
  screen.pixels = pixels;
  // Levels run from 0 to 15 and come out as bytes multiplied by 17, so (1, 2, 3) becomes (17, 34,
  // 51) and 15 becomes 255.
  const uint8_t registers[4][3] = {{0, 0, 0}, {15, 15, 15}, {15, 0, 0}, {1, 2, 3}};
  for (int i = 0; i < 4; ++i) {
    for (int gun = 0; gun < 3; ++gun) screen.registers[i][gun] = registers[i][gun];
  }
  return screen;
}

std::vector<uint8_t> Scaled(const EmulatedScreen& screen, int width, int height) {
  // Starts empty, so comparing the whole vector also checks that the scaler sized it to three
  // bytes per target pixel.
  std::vector<uint8_t> rgb;
  ScaleScreenToRgb(screen, width, height, &rgb);
  return rgb;
}

TEST(ScreenScaling, AtTheScreensSizeEveryPixelIsItsRegister) {
  EmulatedScreen screen = SmallScreen(2, 1, {3, 2});
  EXPECT_EQ(Scaled(screen, 2, 1), (std::vector<uint8_t>{17, 34, 51, 255, 0, 0}));
}

TEST(ScreenScaling, ATargetPixelIsTheMeanOfThePixelsItCovers) {
  // 4 x 2 to 2 x 1: each target pixel averages a 2 x 2 block.
  EmulatedScreen screen = SmallScreen(4, 2, {1, 0, 2, 2,
                                             0, 0, 2, 1});
  // The left block holds one white and three black pixels: 255 / 4 = 63.75, cut to 63. The right
  // one holds three red and one white, so red stays 255 while green and blue get 63.
  EXPECT_EQ(Scaled(screen, 2, 1), (std::vector<uint8_t>{63, 63, 63, 255, 63, 63}));
  // 3 columns to 2: the spans are column 0 and columns 1 to 2.
  EmulatedScreen row = SmallScreen(3, 1, {2, 1, 0});
  // The second span averages white and black: 255 / 2 = 127.5, cut to 127.
  EXPECT_EQ(Scaled(row, 2, 1), (std::vector<uint8_t>{255, 0, 0, 127, 127, 127}));
}

TEST(ScreenScaling, ALargerTargetRepeatsPixels) {
  EmulatedScreen screen = SmallScreen(2, 1, {1, 2});
  // Each source column fills two target columns, giving white, white, red, red, and the single
  // source row is used for both target rows.
  EXPECT_EQ(Scaled(screen, 4, 2), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 0, 0,
                                                         255, 0, 0, 255, 255, 255, 255, 255, 255,
                                                         255, 0, 0, 255, 0, 0}));
}

TEST(ScreenScaling, AScreenWithoutItsPixelsGivesBlack) {
  EmulatedScreen screen = SmallScreen(4, 4, {1, 1});  // fewer pixels than its size
  // 2 x 2 pixels of three bytes make 12 zeros: the two white pixels that do exist are not shown
  // either.
  EXPECT_EQ(Scaled(screen, 2, 2), std::vector<uint8_t>(12, 0));
}

using std::chrono::milliseconds;

// An update may take up to a quarter of the time, so the next is due at the later of start +
// interval and start + four times the cost. The time points are invented and passed in, so no real
// time has to go by.
TEST(UpdatePacer, KeepsTheIntervalAndAQuarterOfTheTime) {
  UpdatePacer pacer(milliseconds(100));
  UpdatePacer::Clock::time_point t0{};
  UpdatePacer::Clock::time_point start = t0 + milliseconds(1000);
  // A pacer that has not yet been told of an update is due at once.
  EXPECT_TRUE(pacer.Due(start));

  // A cheap update: the interval decides, counted from its start.
  pacer.Updated(start, start + milliseconds(2));
  EXPECT_FALSE(pacer.Due(start + milliseconds(99)));
  EXPECT_TRUE(pacer.Due(start + milliseconds(100)));

  // A costly one (60 ms): three times its cost must pass after its end.
  pacer.Updated(start, start + milliseconds(60));
  // 60 ms of work plus 180 ms of rest makes 240. At 239 the 100 ms interval is long over, so here
  // it is the cost that holds the update back.
  EXPECT_FALSE(pacer.Due(start + milliseconds(239)));
  EXPECT_TRUE(pacer.Due(start + milliseconds(240)));
}

// The factor is the largest whole number that fits both ways, and the spare space is halved. For
// 4000 x 1600 the height allows 2 and the width 3, so 2 is used: x = (4000 - 2240) / 2 = 880 and y
// = (1600 - 1500) / 2 = 50. Below the screen's own size the factor is 0 and the shape is kept: 560
// x 750 gives 560 x 375, with y = 375 / 2 cut to 187. Neither side drops below one pixel.
TEST(WindowPlacement, WholeFactorsWhereTheyFitAndTheShapeKeptBelow) {
  struct Case {
    const char* what;
    int window_width, window_height;
    WindowPlacement expected;
  };
  const std::vector<Case> cases = {
      {"the screen's own size", 1120, 750, {0, 0, 1120, 750, 1}},
      {"a little larger: centred at 1", 1200, 800, {40, 25, 1120, 750, 1}},
      {"twice over", 2240, 1500, {0, 0, 2240, 1500, 2}},
      {"wide: the height decides", 4000, 1600, {880, 50, 2240, 1500, 2}},
      {"tall: the width decides", 3400, 4000, {20, 875, 3360, 2250, 3}},
      {"half the width: scaled down", 560, 750, {0, 187, 560, 375, 0}},
      {"half the height: scaled down", 1120, 375, {280, 0, 560, 375, 0}},
      {"one pixel", 1, 1, {0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    WindowPlacement got = PlaceScreenInWindow(1120, 750, c.window_width, c.window_height);
    EXPECT_EQ(got.x, c.expected.x) << c.what;
    EXPECT_EQ(got.y, c.expected.y) << c.what;
    EXPECT_EQ(got.width, c.expected.width) << c.what;
    EXPECT_EQ(got.height, c.expected.height) << c.what;
    EXPECT_EQ(got.factor, c.expected.factor) << c.what;
  }
}

TEST(TerminalColours, TmuxsClientDecidesInsideTmux) {
  EXPECT_TRUE(FeaturesHaveRgb("256,bpaste,RGB,title"));
  // The line end that comes with a command's output must not become part of the last name.
  EXPECT_TRUE(FeaturesHaveRgb("RGB\n"));
  EXPECT_FALSE(FeaturesHaveRgb("256,bpaste,title"));
  // Names are compared whole between commas, so a longer name containing RGB does not count.
  EXPECT_FALSE(FeaturesHaveRgb("RGBX,xRGB"));
  EXPECT_FALSE(FeaturesHaveRgb(""));
  EXPECT_EQ(ClientRgbFromAnswer("/dev/pts/3:256,RGB,title\n"), std::optional<bool>(true));
  EXPECT_EQ(ClientRgbFromAnswer("/dev/pts/3:bpaste,title\n"), std::optional<bool>(false));
  // Nothing before the colon means there is no client to judge by. That is kept apart from false,
  // which would lower the colours.
  EXPECT_EQ(ClientRgbFromAnswer(":\n"), std::nullopt);  // no client attached
  EXPECT_EQ(ClientRgbFromAnswer(""), std::nullopt);

  using C = TerminalColours;
  struct Case {
    const char* what;
    Multiplexer multiplexer;
    C described;
    // True raises the choice to 24-bit, and false lowers 24-bit to 256 but leaves a smaller count
    // such as 16 alone. With no value the description stands, except under screen, which is capped
    // at 256.
    std::optional<bool> client_rgb;
    C expected;
  };
  const std::vector<Case> cases = {
      {"tmux, a client with RGB, TERM says 256", Multiplexer::kTmux, C::k256, true, C::kDirect},
      {"tmux, a client without, COLORTERM says 24-bit", Multiplexer::kTmux, C::kDirect, false,
       C::k256},
      {"tmux, a client without, TERM says 256", Multiplexer::kTmux, C::k256, false, C::k256},
      {"tmux, a client without, TERM says 16", Multiplexer::kTmux, C::k16, false, C::k16},
      {"tmux, no client: the description", Multiplexer::kTmux, C::kDirect, std::nullopt,
       C::kDirect},
      {"screen never passes 24-bit on", Multiplexer::kScreen, C::kDirect, std::nullopt, C::k256},
      {"no multiplexer: the description", Multiplexer::kNone, C::kDirect, std::nullopt,
       C::kDirect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColours(c.multiplexer, c.described, c.client_rgb), c.expected) << c.what;
  }
}

TEST(TerminalColours, Ciede2000MatchesThePublishedPairs) {
  // Pairs of Sharma, Wu and Dalal's CIEDE2000 test data, with their delta E.
  struct Pair {
    LabColour first;
    LabColour second;
    double expected;
  };
  const std::vector<Pair> pairs = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, -0.001, 2.49}, {50, 0.0011, -2.49}, 4.7461},  // hues across 0 and 180
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
  };
  for (const Pair& p : pairs) {
    // The expected values have four decimals, hence the tolerance. The difference must not depend
    // on the order of the two colours, so each pair is also tried the other way round.
    EXPECT_NEAR(Ciede2000(p.first, p.second), p.expected, 1e-4) << p.expected;
    EXPECT_NEAR(Ciede2000(p.second, p.first), p.expected, 1e-4) << p.expected;
  }
  // White has to land on L 100 with no a or b; a conversion whose reference white did not match
  // would give it a tint.
  LabColour white = LabOf(0xFFFFFF);
  EXPECT_NEAR(white.l, 100, 1e-3);
  EXPECT_NEAR(white.a, 0, 1e-3);
  EXPECT_NEAR(white.b, 0, 1e-3);
}

TEST(TerminalColours, EachScreenColourShowsAsItsNearestEntry) {
  // Entries 16 to 231 are a 6 x 6 x 6 cube, numbered 16 + 36 r + 6 g + b, so 22 is the first green
  // step, 0x5F. Entries 232 to 255 are greys of level 8 + 10 n, so 255 is 8 + 230 = 0xEE.
  EXPECT_EQ(XtermColourRgb(16), 0x000000u);
  EXPECT_EQ(XtermColourRgb(22), 0x005F00u);
  EXPECT_EQ(XtermColourRgb(231), 0xFFFFFFu);
  EXPECT_EQ(XtermColourRgb(232), 0x080808u);
  EXPECT_EQ(XtermColourRgb(255), 0xEEEEEEu);

  using C = TerminalColours;
  using S = SystemColours;
  struct Case {
    const char* what;
    C terminal;
    S system;
    uint32_t colour;
    int expected;
  };
  const std::vector<Case> cases = {
      {"the near-black background: a dark grey, not olive", C::k256, S::kUnknown, 0x333322, 236},
      {"black", C::k256, S::kUnknown, 0x000000, 16},
      {"white", C::k256, S::kUnknown, 0xFFFFFF, 231},
      {"a dark grey", C::k256, S::kUnknown, 0x111111, 233},
      {"a mid grey", C::k256, S::kUnknown, 0x777777, 243},
      {"a light grey", C::k256, S::kUnknown, 0xEEEEEE, 255},
      {"red", C::k256, S::kUnknown, 0xFF0000, 196},
      {"green", C::k256, S::kUnknown, 0x00FF00, 46},
      {"blue", C::k256, S::kUnknown, 0x0000FF, 21},
      {"a dark red", C::k256, S::kUnknown, 0x880000, 88},
      {"a crimson", C::k256, S::kUnknown, 0x771133, 89},
      {"a sky blue", C::k256, S::kUnknown, 0x6699EE, 69},
      {"a dark green", C::k256, S::kUnknown, 0x116622, 22},
      // On 256 colours the system colours never stand in, even known.
      {"xterm, 256: its black is the cube's", C::k256, S::kXterm, 0x000000, 16},
      {"xterm, 256: its red is the cube's", C::k256, S::kXterm, 0xCD0000, 160},
      {"xterm, 256: its mid grey is the cube's", C::k256, S::kXterm, 0x7F7F7F, 244},
      {"16 colours: the near-black", C::k16, S::kUnknown, 0x333322, 0},
      {"16 colours: a sky blue", C::k16, S::kUnknown, 0x6699EE, 12},
      {"16 colours: a bright yellow", C::k16, S::kXterm, 0xFFFF00, 11},
      {"the Linux console: its brown", C::k16, S::kLinuxConsole, 0xAA5500, 3},
      {"the Linux console: a mid grey", C::k16, S::kLinuxConsole, 0x777777, 8},
      {"the Linux console: the near-black", C::k16, S::kLinuxConsole, 0x333322, 8},
      {"8 colours: a light grey", C::k8, S::kUnknown, 0xEEEEEE, 7},
      {"8 colours: a dark red", C::k8, S::kLinuxConsole, 0x880000, 1},
      {"8 colours on the Linux console: a mid grey", C::k8, S::kLinuxConsole, 0x777777, 7},
      {"8 colours: a mid grey stays grey, not red", C::k8, S::kXterm, 0x777777, 7},
      {"8 colours: a darker grey stays grey", C::k8, S::kXterm, 0x666666, 0},
  };
  for (const Case& c : cases) {
    uint32_t colours[16];
    // All sixteen entries get the same colour, so looking up the first and the last shows that the
    // whole range is filled.
    std::fill(colours, colours + 16, c.colour);
    ScreenColourStandIns stand_ins;
    stand_ins.Set(colours, StandInPaletteOf(c.terminal, c.system));
    EXPECT_EQ(stand_ins.IndexOf(0), c.expected) << c.what;
    EXPECT_EQ(stand_ins.IndexOf(15), c.expected) << c.what;
  }
}

TEST(TerminalColours, TheGreyRampStaysGreyAndInOrder) {
  // The greyscale palette (entry i the grey 17 i) on a 256-colour terminal
  // whose system colours are unknown: never one of those, each entry a grey
  // at least as light as the one before, black and white themselves.
  uint32_t greys[16];
  // The product puts 17 i in each byte; the largest, 17 x 15 = 255, still fits, so nothing carries
  // into the next byte.
  for (uint32_t i = 0; i < 16; ++i) greys[i] = 0x111111u * i;
  ScreenColourStandIns stand_ins;
  StandInPalette palette = StandInPaletteOf(TerminalColours::k256, SystemColours::kUnknown);
  stand_ins.Set(greys, palette);
  // Indexes need not rise with lightness. For level 136 the cube's grey 102 (135) is nearer than
  // ramp entry 245 (138). Black and white come from the cube, since the ramp runs only from 8 to
  // 238.
  const int expected[16] = {16, 233, 235, 236, 238, 240, 241, 243,
                            102, 247, 248, 250, 252, 253, 255, 231};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(stand_ins.IndexOf(i), expected[i]) << i;
    uint32_t shown = ShownColour(palette, stand_ins.IndexOf(i));
    // Red equal to blue here, and green equal to blue below, make the shown colour a true grey.
    EXPECT_EQ(shown >> 16, shown & 0xFF) << i;
    EXPECT_EQ((shown >> 8) & 0xFF, shown & 0xFF) << i;
  }
  // Set again with other colours computes them again.
  greys[3] = 0xFF0000;
  // The same object and palette with one entry changed: a result remembered from the first call
  // would still give 236 for entry 3.
  stand_ins.Set(greys, palette);
  EXPECT_EQ(stand_ins.IndexOf(3), 196);
}

}  // namespace

