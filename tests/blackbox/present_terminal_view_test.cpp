// The terminal view's colours and fit, in tmux: 24-bit colour when tmux's
// client has it (tmux is asked, whatever COLORTERM says), the 256-colour
// cells close to the screen's own colours otherwise; the picture refitted
// when the terminal is resized, at the key wait and while it is drawn, and
// drawn whole again when the terminal grows back; a display that cannot be
// reached leaves the picture to the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "harness.h"
#include "present_support.h"
#include "screen_png.h"

namespace {

constexpr int kColumns = 160;
constexpr int kRows = 50;
const milliseconds kRunLimit(60000);
const milliseconds kShortLimit(10000);
// The plain terminal stays attached for the whole test.
const milliseconds kClientDeadline(120000);

enum class Client { kNone, kPlain, kRgb };

struct PictureSize {
  int columns = 0;  // the widest row of cells that is not blank
  int rows = 0;     // rows that are not blank
};

PictureSize SizeOf(const std::vector<std::vector<TerminalCell>>& cells) {
  PictureSize size;
  for (const std::vector<TerminalCell>& row : cells) {
    bool blank = true;
    for (const TerminalCell& cell : row) blank = blank && cell.character == ' ' && !cell.direct && !cell.indexed;
    if (blank) continue;
    ++size.rows;
    size.columns = std::max(size.columns, static_cast<int>(row.size()));
  }
  return size;
}

// Whether the picture fits a terminal of this size (its last row kept free)
// and fills it one way.
bool Fits(const PictureSize& picture, int columns, int rows) {
  return picture.columns <= columns && picture.rows <= rows - 1 &&
         (picture.columns >= columns - 1 || picture.rows >= rows - 2);
}

class PresentTerminalView : public testing::Test {
 protected:
  void SetUp() override {
#if !MIRUKA_HAVE_CHAFA
    GTEST_SKIP() << "this build draws nothing into a terminal (no libchafa)";
#endif
    if (!ProgramAvailable("tmux")) GTEST_SKIP() << "tmux is not installed";
  }

  // The viewer in a tmux pane of its own, started once `client` is attached
  // (an outer tmux showing the pane, with or without 24-bit colour).
  void Start(const std::string& arguments, Client client, const std::string& colorterm = "",
             const std::string& display = "terminal", const std::string& binary = MIRUKA_BINARY) {
    std::remove(dir_.File("status").c_str());
    std::remove(dir_.File("go").c_str());
    WriteFileBytes(dir_.File("lsan.supp"), "leak:libdbus-1.so\nleak:libX11.so\n");
    WriteFileBytes(dir_.File("run.sh"),
                   "cd " + dir_.path() + "\n"
                   "trap true INT\n"
                   "n=0; while [ ! -e go ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n"
                   "export TERM=tmux-256color\n" +
                       (colorterm.empty() ? std::string("unset COLORTERM\n")
                                          : "export COLORTERM=" + colorterm + "\n") +
                       "stty -g > stty.before\n"
                       "MIRUKA_SCREEN=" + dir_.File("screen.png") +
                       " MIRUKA_DISPLAY=" + display + " " + binary + " " + arguments + "\n"
                       "s=$?; stty -g > stty.after\n"
                       "echo $s > status.tmp && mv status.tmp status\n"
                       "exec sleep 300\n");
    std::vector<std::string> environment =
        EnvironmentWith({"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TMUX", "TMUX_PANE", "COLORTERM",
                         // SDL's D-Bus and X libraries keep what they allocate.
                         "LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir_.File("lsan.supp"),
                         "MIRUKA_CONSOLE", "MIRUKA_DISPLAY", display_variable_.empty() ? std::string("DISPLAY") : "DISPLAY=" + display_variable_,
                         "WAYLAND_DISPLAY"});
    outer_.reset();
    plain_client_.reset();
    std::remove(dir_.File("bell").c_str());
    session_ = std::make_unique<TmuxSession>(kColumns, kRows, "sh " + dir_.File("run.sh"),
                                             environment);
    ASSERT_TRUE(session_->started());
    // The bell of the key wait, also when a client shows the pane (tmux then
    // sets no bell flag on it).
    session_->Command({"set-hook", "-g", "alert-bell",
                       "run-shell 'touch " + dir_.File("bell") + "'"});
    std::string attach = "unset TMUX TMUX_PANE; exec tmux -u -L " + session_->socket() +
                         " -f /dev/null attach";
    if (client == Client::kRgb) {
      // An outer tmux: a terminal with 24-bit colour, as tmux finds out.
      outer_ = std::make_unique<TmuxSession>(kColumns, kRows + 1, attach, environment);
      ASSERT_TRUE(outer_->started());
    } else if (client == Client::kPlain) {
      // A terminal that answers no query, described as xterm-256color.
      plain_client_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{
              "sh", "-c",
              "TERM=xterm-256color exec script -q -c 'stty cols " + std::to_string(kColumns) +
                  " rows " + std::to_string(kRows + 1) + "; " + attach +
                  "' /dev/null > /dev/null 2>&1"},
          environment, true, kClientDeadline);
      ASSERT_TRUE(plain_client_->started());
    }
    if (client != Client::kNone) {
      ASSERT_TRUE(WaitUntil([&] { return session_->Format("#{session_attached}") == "1"; },
                            kShortLimit));
    }
    if (client == Client::kRgb) {
      // tmux learns what the outer terminal has from its answers.
      ASSERT_TRUE(WaitUntil(
          [&] {
            return session_->Command({"list-clients", "-F", "#{client_termfeatures}"})
                       .output.find("RGB") != std::string::npos;
          },
          kShortLimit));
    }
    WriteFileBytes(dir_.File("go"), "");
  }

  // The README's sample (its flat green, red and purple areas), made by the
  // sample maker built beside the viewer.
  void WriteSample(const std::string& name) {
    std::string maker = MIRUKA_BINARY;
    maker = maker.substr(0, maker.rfind('/') + 1) + "make_sample";
    if (!FileExists(maker)) GTEST_SKIP() << maker << " is not built";
    BoundedRun sample = RunBounded({maker}, EnvironmentWith({}), "", kRunLimit);
    ASSERT_EQ(sample.exit_code, 0);
    ASSERT_TRUE(EncodeJpegFile(sample.output, dir_.File(name), {"-quality", "90"}));
  }
  void WritePhoto(const std::string& name, int width, int height, unsigned seed) {
    ASSERT_TRUE(EncodeJpegFile(ToPnm(SyntheticPhoto(width, height, 3, seed)), dir_.File(name),
                               {"-quality", "85", "-sample", "2x2"}));
  }

  bool Ended() { return FileExists(dir_.File("status")); }
  std::string Status() {
    std::string status = ReadFileBytes(dir_.File("status"));
    return status.substr(0, status.find('\n'));
  }
  bool AtKeyWait() {
    return FileExists(dir_.File("bell")) || session_->Format("#{window_bell_flag}") == "1";
  }
  std::vector<std::vector<TerminalCell>> Cells() {
    return ParseColouredCapture(session_->CaptureWithColours());
  }
  // Waits for the key wait (`at_key_wait`, else the bell on the pane), then
  // for the picture to stand still.
  std::string PictureAtKeyWait(const std::function<bool()>& at_key_wait = nullptr) {
    EXPECT_TRUE(WaitUntil(
        [&] { return (at_key_wait ? at_key_wait() : AtKeyWait()) || Ended(); }, kRunLimit));
    pane_columns_ = std::atoi(session_->Format("#{pane_width}").c_str());
    pane_rows_ = std::atoi(session_->Format("#{pane_height}").c_str());
    std::string last;
    std::string now = session_->CaptureWithColours();
    WaitUntil(
        [&] {
          last = now;
          now = session_->CaptureWithColours();
          return now == last;
        },
        kShortLimit, milliseconds(150));
    return now;
  }
  double Distance(const std::string& capture) {
    ScreenPng screen = ReadScreenPng(dir_.File("screen.png"));
    if (!screen.ok) return -1;
    return MeanCellDistance(ParseColouredCapture(capture), pane_columns_, pane_rows_,
                            screen.width, screen.height, screen.palette, screen.pixels);
  }
  void EndWithEscape() {
    session_->SendKeys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
    EXPECT_EQ(Status(), "0");
    EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
  }

  TempDir dir_;
  int pane_columns_ = 0;  // the pane's size at the key wait
  int pane_rows_ = 0;
  std::string display_variable_;  // DISPLAY for the viewer; empty: none
  std::unique_ptr<TmuxSession> session_;
  std::unique_ptr<TmuxSession> outer_;
  std::unique_ptr<ChildProcess> plain_client_;
};

TEST_F(PresentTerminalView, ColoursFollowWhatTmuxsClientHas) {
  WriteSample("sample.jpg");
  struct Case {
    const char* what;
    Client client;
    const char* colorterm;
    bool direct;
  };
  for (const Case& c : {Case{"a client with 24-bit colour", Client::kRgb, "", true},
                        Case{"a client without, whatever COLORTERM says", Client::kPlain,
                             "truecolor", false},
                        Case{"no client, no COLORTERM", Client::kNone, "", false},
                        Case{"no client, COLORTERM=truecolor", Client::kNone, "truecolor", true}}) {
    Start("-i1 sample.jpg", c.client, c.colorterm);
    std::string capture = PictureAtKeyWait();
    ASSERT_FALSE(Ended()) << c.what << ": " << session_->Capture(true);
    EXPECT_EQ(capture.find("\033[38;2;") != std::string::npos, c.direct) << c.what;
    EXPECT_EQ(capture.find("\033[38;5;") != std::string::npos, !c.direct) << c.what;
    EndWithEscape();
  }
}

// The mean colour distance of the cells to the screen file (0 to 441), in
// 256 colours and in 24-bit colour, for the sample and two photos. With
// MIRUKA_PRESENT_COMPARE naming another viewer binary, its figures are
// printed beside them.
TEST_F(PresentTerminalView, TheCellsKeepTheScreensColours) {
  WriteSample("sample.jpg");
  WritePhoto("photo1.jpg", 800, 600, 21);
  WritePhoto("photo2.jpg", 1280, 960, 37);
  const char* other = std::getenv("MIRUKA_PRESENT_COMPARE");
  for (const char* file : {"sample.jpg", "photo1.jpg", "photo2.jpg"}) {
    double in_256 = -1;
    double direct = -1;
    for (bool rgb : {false, true}) {
      Start(std::string("-i1 ") + file, rgb ? Client::kRgb : Client::kNone);
      std::string capture = PictureAtKeyWait();
      EndWithEscape();  // the screen file is written at the end
      double distance = Distance(capture);
      (rgb ? direct : in_256) = distance;
      if (other != nullptr && other[0] != '\0') {
        Start(std::string("-i1 ") + file, rgb ? Client::kRgb : Client::kNone, "", "terminal",
              other);
        std::string other_capture = PictureAtKeyWait();
        EndWithEscape();
        std::printf("%s, %s: %s %.1f\n", file, rgb ? "24-bit client" : "256 colours", other,
                    Distance(other_capture));
      }
    }
    std::printf("%s: mean cell distance %.1f in 256 colours, %.1f in 24-bit colour\n", file,
                in_256, direct);
    RecordProperty(std::string(file) + "_256", std::to_string(in_256));
    RecordProperty(std::string(file) + "_direct", std::to_string(direct));
    ASSERT_GE(in_256, 0) << file;
    ASSERT_GE(direct, 0) << file;
    // 256 colours cost some distance, never much.
    EXPECT_LT(in_256, direct + 25) << file;
  }
  // No colour of the sample's screen is a grey: in 256 colours most cells
  // stay coloured (chafa's own choice among the 240 made half of them grey).
  Start("-i1 sample.jpg", Client::kNone);
  std::string capture = PictureAtKeyWait();
  EndWithEscape();
  int settings = 0;
  int greys = 0;
  for (std::size_t at = capture.find("8;5;"); at != std::string::npos;
       at = capture.find("8;5;", at + 1)) {
    int index = std::atoi(capture.c_str() + at + 4);
    int cube = index - 16;
    bool grey = index >= 232 || (cube >= 0 && cube / 36 == (cube / 6) % 6 && cube / 36 == cube % 6);
    ++settings;
    greys += grey ? 1 : 0;
  }
  std::printf("sample.jpg in 256 colours: %d of %d colour settings grey\n", greys, settings);
  ASSERT_GT(settings, 100);
  EXPECT_LT(greys * 100 / settings, 40);
}

// Four flat areas drawn in four palette entries without dithering, the
// rest of the screen in entry 0: in 256 colours (tmux without 24-bit colour,
// so the system colours are not known) the pane shows each entry as the
// index that looks nearest to it. Only cells across the edge of two areas,
// whose pixels the scaling mixes, show other colours.
TEST_F(PresentTerminalView, In256ColoursEachScreenColourIsItsNearestIndex) {
  struct Area {
    uint8_t level[3];  // 4-bit levels
    uint32_t shown;    // the colour of the xterm index expected for it
  };
  const Area areas[4] = {{{3, 3, 2}, 0x303030},   // the near-black (51, 51, 34): 236
                         {{15, 0, 0}, 0xFF0000},  // red: 196
                         {{7, 7, 7}, 0x767676},   // a mid grey: 243
                         {{6, 9, 14}, 0x5F87FF}}; // a sky blue: 69
  std::string palette;
  for (int entry = 0; entry < 16; ++entry) {
    for (uint8_t level : areas[entry < 4 ? entry : 0].level) {
      palette.push_back(static_cast<char>(level));
    }
  }
  WriteFileBytes(dir_.File("areas.rgb"), palette);
  Image image{640, 480, 3, {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Area& area = areas[(y < image.height / 2 ? 0 : 2) + (x < image.width / 2 ? 0 : 1)];
      for (uint8_t level : area.level) image.samples.push_back(static_cast<uint8_t>(level * 17));
    }
  }
  ASSERT_TRUE(EncodeJpegFile(ToPnm(image), dir_.File("areas.jpg"),
                             {"-quality", "100", "-sample", "1x1"}));
  Start("-i1 -p0 -e0 areas.jpg", Client::kNone);
  std::string capture = PictureAtKeyWait();
  EndWithEscape();
  ASSERT_EQ(capture.find("8;2;"), std::string::npos) << "24-bit colour where 256 were expected";
  // The colours the cells show: a space its background, a full block its
  // foreground, any other character both.
  int counts[4] = {};
  int others = 0;
  auto count = [&](uint32_t colour) {
    EXPECT_NE(colour, 0x5F5F00u) << "the near-black shown olive";
    for (int i = 0; i < 4; ++i) {
      if (colour == areas[i].shown) {
        ++counts[i];
        return;
      }
    }
    ++others;
  };
  for (const std::vector<TerminalCell>& row : ParseColouredCapture(capture)) {
    for (const TerminalCell& cell : row) {
      if (cell.character != 0x2588) count(cell.background);
      if (cell.character != ' ') count(cell.foreground);
    }
  }
  int total = others;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(counts[i], 100) << std::hex << areas[i].shown;
    total += counts[i];
  }
  EXPECT_LT(others * 100, total * 5) << others << " of " << total << " colours shown are others";
}

TEST_F(PresentTerminalView, IsRefittedAtTheKeyWaitAndDrawnWholeWhenTheTerminalGrowsBack) {
  WriteSample("sample.jpg");
  Start("-i1 sample.jpg", Client::kNone);
  std::string full = PictureAtKeyWait();
  ASSERT_FALSE(Ended());
  PictureSize before = SizeOf(ParseColouredCapture(full));
  ASSERT_GT(before.columns, 100);

  session_->Resize(80, 24);
  PictureSize small;
  EXPECT_TRUE(WaitUntil(
      [&] {
        small = SizeOf(Cells());
        return Fits(small, 80, 24);
      },
      kShortLimit))
      << small.columns << " x " << small.rows;

  session_->Resize(kColumns, kRows);
  std::string again;
  EXPECT_TRUE(WaitUntil([&] { return (again = session_->CaptureWithColours()) == full; },
                        kShortLimit))
      << "after growing back: " << SizeOf(ParseColouredCapture(again)).columns << " x "
      << SizeOf(ParseColouredCapture(again)).rows;
  EndWithEscape();
}

TEST_F(PresentTerminalView, AResizeStormAtTheKeyWaitEndsFittedAndSane) {
  WriteSample("sample.jpg");
  Start("-i1 sample.jpg", Client::kNone);
  PictureAtKeyWait();
  ASSERT_FALSE(Ended());
  for (int i = 0; i < 40; ++i) session_->Resize(60 + (i * 37) % 100, 20 + (i * 13) % 30);
  session_->Resize(100, 30);
  PictureSize fitted;
  EXPECT_TRUE(WaitUntil(
      [&] {
        fitted = SizeOf(Cells());
        return Fits(fitted, 100, 30);
      },
      kShortLimit))
      << fitted.columns << " x " << fitted.rows;
  EXPECT_FALSE(Ended());
  EndWithEscape();
}

TEST_F(PresentTerminalView, IsRefittedWhileDrawing) {
  // Tall enough, and drawn by the reference kernels, that the drawing lasts
  // while the terminal is resized.
  ASSERT_TRUE(EncodeJpegFile(TallGreyPicture(30000), dir_.File("tall.jpg"), {"-quality", "75"}));
  Start("tall.jpg", Client::kNone, "", "terminal", "MIRUKA_KERNELS=reference " MIRUKA_BINARY);
  ASSERT_TRUE(WaitUntil([&] { return Ended() || AtKeyWait() || SizeOf(Cells()).rows > 20; },
                        kRunLimit, milliseconds(20)));
  if (Ended() || AtKeyWait()) GTEST_SKIP() << "the drawing ended before it could be resized";
  session_->Resize(90, 26);
  PictureSize fitted;
  bool refitted = WaitUntil(
      [&] {
        fitted = SizeOf(Cells());
        return AtKeyWait() || Fits(fitted, 90, 26);
      },
      kShortLimit, milliseconds(20));
  EXPECT_TRUE(refitted);
  if (!Fits(fitted, 90, 26)) GTEST_SKIP() << "the drawing ended before the refit could be seen";
  session_->SendKeys("C-c");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, kShortLimit));
  EXPECT_EQ(Status(), "130");
  EXPECT_EQ(ReadFileBytes(dir_.File("stty.after")), ReadFileBytes(dir_.File("stty.before")));
}

TEST_F(PresentTerminalView, AnUnreachableDisplayLeavesThePictureToTheTerminal) {
  WriteSample("sample.jpg");
  int unused = 990;
  while (FileExists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  display_variable_ = std::string(":").append(std::to_string(unused));
  Start("-i1 sample.jpg", Client::kNone, "", "auto");
  std::string capture = PictureAtKeyWait();
  ASSERT_FALSE(Ended()) << session_->Capture(true);
  EXPECT_EQ(session_->Format("#{alternate_on}"), "1");
  EXPECT_GT(SizeOf(ParseColouredCapture(capture)).columns, 100);
  EndWithEscape();
  // Auto says nothing about the display it could not use.
  EXPECT_EQ(session_->Capture(true).find("miruka:"), std::string::npos);
}

// Standard output goes to a file (as to a pipe: `miruka photo.jpg | iconv
// ...`) while the viewer runs at a terminal: the picture is drawn on the
// controlling terminal, the file gets the viewer's bytes exactly; where the
// terminal cannot show it, one note says that the viewer waits for a key.
TEST_F(PresentTerminalView, WithOutputElsewhereThePictureGoesToTheControllingTerminal) {
  WriteSample("sample.jpg");
  BoundedRun plain = RunBounded(
      {"sh", "-c", "cd " + dir_.path() + " && exec " MIRUKA_BINARY " -i1 sample.jpg"},
      EnvironmentWith({"MIRUKA_DISPLAY=none", "MIRUKA_CONSOLE",
                       "MIRUKA_SCREEN=" + dir_.File("plain.png")}),
      "\x1b", kRunLimit);
  ASSERT_EQ(plain.exit_code, 0) << plain.errors;
  const std::string note = "miruka: waiting for a key: ESC keeps the picture, any other key clears it";
  struct Case {
    const char* what;
    std::string prefix;  // before the viewer on its command line
    bool picture;
  };
  for (const Case& c : {Case{"a terminal that shows pictures", "", true},
                        Case{"TERM unset", "env -u TERM ", true},
                        Case{"a terminal of an unknown name", "TERM=no-such-terminal ", true},
                        Case{"a terminal that cannot (TERM=dumb)", "TERM=dumb ", false}}) {
    std::remove(dir_.File("piped.bin").c_str());
    Start("-i1 sample.jpg > piped.bin", Client::kNone, "", "auto", c.prefix + MIRUKA_BINARY);
    // The bell goes where the text goes.
    auto at_key_wait = [&] {
      return ReadFileBytes(dir_.File("piped.bin")).find('\a') != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil([&] { return at_key_wait() || Ended(); }, kRunLimit)) << c.what;
    ASSERT_FALSE(Ended()) << c.what << ": " << session_->Capture(true);
    if (c.picture) {
      std::string capture = PictureAtKeyWait(at_key_wait);
      EXPECT_EQ(session_->Format("#{alternate_on}"), "1") << c.what;
      EXPECT_GT(SizeOf(ParseColouredCapture(capture)).columns, 100) << c.what;
    } else {
      EXPECT_TRUE(WaitUntil(
          [&] { return session_->Capture().find(note) != std::string::npos; }, kShortLimit))
          << c.what << ": " << session_->Capture();
    }
    EndWithEscape();
    std::string shown = session_->Capture(true);
    EXPECT_EQ(CountOf(shown, "miruka:"), c.picture ? 0 : 1) << c.what << ": " << shown;
    EXPECT_EQ(ReadFileBytes(dir_.File("piped.bin")), plain.output) << c.what;
  }
}

}  // namespace
