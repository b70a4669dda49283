// The FM-R display services over the emulated BIOS: what each operation does
// to the emulated screen, the parameter blocks it hands over, and the fault
// a failing call leaves in the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/fmr_display.h"
#include "harness.h"
#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "platform_control.h"

namespace {

// Every run gets a screen file of its own, so nothing drawn by another test
// is loaded, and the 1120 x 750 display unless a test names the other one.
class DisplayServices : public ::testing::Test {
 protected:
  TempDir folder_;
  ScopedEnv screen_file_{"MIRUKA_SCREEN", folder_.File("screen.png")};
  ScopedEnv screen_size_{"MIRUKA_SCREEN_SIZE", ""};
  Display display_;
};

uint8_t& PixelAt(int x, int y) {
  EmulatedScreen& screen = TheScreen();
  return screen.pixels[static_cast<std::size_t>(y) * screen.width + x];
}

// Pixel (x, y) = a pattern that differs from line to line and column to column.
void FillWithPattern() {
  EmulatedScreen& screen = TheScreen();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) PixelAt(x, y) = static_cast<uint8_t>((3 * x + y) % 16);
  }
}

std::string Formatted(const char* utf8_format, int ah, int dx, int cx) {
  char text[256];
  std::snprintf(text, sizeof text, utf8_format, ah, dx, cx);
  return text;
}

void StartDisplay(Display& display) {
  DetectScreenSize(display);
  InitDisplay(display, true);
  SetConsoleMode(display, 5);
}

// The fault is printed through the driver's printer; after it the display
// makes no BIOS call but the console's, so the screen stays as it was.
TEST_F(DisplayServices, FailingCallLeavesItsFaultWithCode4AndTheScreenAsItWas) {
  struct Case {
    const char* what;
    const char* screen_size;
    uint8_t function;
    void (*operation)(Display&);
    const char* message;
  } cases[] = {
      {"ClearScreen", "", 0x84, [](Display& d) { ClearScreen(d); },
       "画面消去中にエラー検出( AH=%d , DX=%d , CX=%d )\n"},
      {"SetPaletteEntry", "", 0x83, [](Display& d) { SetPaletteEntry(d, 2, 10, 20, 30); },
       "パレットの設定中にエラー検出( AH=%d , DX=%d , CX=%d )\n"},
      {"DrawPixelGroup", "", 0x86, [](Display& d) { DrawPixelGroup(d, 8, 8, 1, 2, 3, 4); },
       "点の描画中にエラー検出( AH=%d , DX=%d , CX=%d )\n"},
      {"ScrollScreenUp 640x400", "640x400", 0x7B, [](Display& d) { ScrollScreenUp(d, 16); },
       "スクロール中にエラー検出( AH=%d , DX=%d , CX=%d )\n"},
      {"ScrollScreenUp 1120x750", "", 0x87, [](Display& d) { ScrollScreenUp(d, 16); },
       "ラインの複写中にエラー検出( AH=%d , DX=%d , CX=%d )\n"},
  };
  struct Returned {
    uint8_t ah;
    uint16_t dx;
    uint16_t cx;
    int dx_shown;
    int cx_shown;
  } returns[] = {{0xFF, 0x8000, 0xFFFE, -32768, -2}, {0x01, 750, 0, 750, 0}};

  for (const Case& c : cases) {
    for (const Returned& r : returns) {
      ScopedEnv size("MIRUKA_SCREEN_SIZE", c.screen_size);
      Display display;
      std::vector<uint8_t> pixels_before;
      ViewerRun run = RunStage([&] {
        StartDisplay(display);
        FillWithPattern();
        SetPaletteEntry(display, 1, 0xF0, 0x70, 0x30);
        pixels_before = TheScreen().pixels;
        FailNextBiosCall(0x92, c.function, r.ah, r.dx, r.cx);
        c.operation(display);
        // Nothing more reaches the screen, and the first fault stays.
        ClearScreen(display);
        SetPaletteEntry(display, 1, 0, 0, 0);
        DrawPixelGroup(display, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF);
        ScrollScreenUp(display, 1);
        DetectScreenSize(display);
        InitDisplay(display, true);
        return display.fault;
      });
      EXPECT_EQ(run.exit_code, 4) << c.what;
      EXPECT_TRUE(run.restores_text_screen) << c.what;
      EXPECT_EQ(run.output, Sjis(Formatted(c.message, r.ah, r.dx_shown, r.cx_shown))) << c.what;
      EXPECT_EQ(TheScreen().pixels, pixels_before) << c.what;
      EXPECT_EQ(TheScreen().registers[1][0], 15) << c.what;
      EXPECT_EQ(TheScreen().console_mode, 5) << c.what;  // the driver gives the text screen back
      ASSERT_TRUE(display.fault) << c.what;
      EXPECT_EQ(display.fault->code, ExitCode::kDisplay) << c.what;
      EXPECT_EQ(display.fault->values[0], r.ah) << c.what;
      EXPECT_EQ(display.fault->values[1], r.dx_shown) << c.what;
      EXPECT_EQ(display.fault->values[2], r.cx_shown) << c.what;
    }
  }
}

TEST_F(DisplayServices, QueryInitialisationAndConsoleModeCheckNothing) {
  struct Case {
    uint8_t number;
    uint8_t function;
  } cases[] = {{0xAF, 0x05}, {0x92, 0x80}, {0x92, 0x81}, {0x92, 0xF8}, {0x92, 0xF9}, {0x91, 0x01}};
  for (const Case& c : cases) {
    Display display;
    ViewerRun run = RunCaptured([&] {
      FailNextBiosCall(c.number, c.function, 0x40, 1, 2);
      DetectScreenSize(display);
      InitDisplay(display, true);
      InitDisplay(display, false);
      SetConsoleMode(display, 5);
      RestoreTextScreen(display);
    });
    EXPECT_EQ(run.exit_code, -1) << int{c.function};
    EXPECT_EQ(run.output, "") << int{c.function};
    EXPECT_FALSE(display.fault) << int{c.function};
  }
}

TEST_F(DisplayServices, DetectScreenSizeFollowsTheDisplayType) {
  struct Case {
    const char* screen_size;
    int width;
    int height;
  } cases[] = {{"", 1120, 750}, {"1120x750", 1120, 750}, {"640x400", 640, 400}};
  for (const Case& c : cases) {
    ScopedEnv size("MIRUKA_SCREEN_SIZE", c.screen_size);
    RunCaptured([&] { DetectScreenSize(display_); });
    EXPECT_EQ(display_.screen_width, c.width) << c.screen_size;
    EXPECT_EQ(display_.screen_height, c.height) << c.screen_size;
    EXPECT_EQ(display_.bios.query_buffer[3] & 3, c.width == 640 ? 1 : 2) << c.screen_size;
  }
}

TEST_F(DisplayServices, DrawPixelGroupTakesBitKOfTheIndexFromPlaneKWithBit7AsPixelX) {
  RunCaptured([&] {
    StartDisplay(display_);
    std::fill(TheScreen().pixels.begin(), TheScreen().pixels.end(), uint8_t{9});
    // Bit 7 - k of each plane: 0x55 -> 0,1,0,1,...; 0x33 -> 0,0,1,1,...;
    // 0x0F -> 0,0,0,0,1,1,1,1; 0x80 -> 1,0,...: the indices 8, 1, 2, ..., 7.
    DrawPixelGroup(display_, 16, 3, 0x55, 0x33, 0x0F, 0x80);
  });
  const uint8_t expected[8] = {8, 1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(PixelAt(16 + k, 3), expected[k]) << k;
  EXPECT_EQ(PixelAt(15, 3), 9);
  EXPECT_EQ(PixelAt(24, 3), 9);
  EXPECT_EQ(PixelAt(16, 2), 9);
  EXPECT_EQ(PixelAt(16, 4), 9);
}

TEST_F(DisplayServices, DrawPixelGroupDrawsOnlyThePixelsOnTheScreen) {
  const uint8_t pattern[8] = {8, 1, 2, 3, 4, 5, 6, 7};  // as drawn by the planes below
  for (const char* screen_size : {"", "640x400"}) {
    ScopedEnv size("MIRUKA_SCREEN_SIZE", screen_size);
    RunCaptured([&] { DetectScreenSize(display_); });
    const int w = display_.screen_width;
    const int h = display_.screen_height;
    struct Case {
      int x;
      int y;
    } cases[] = {{-3, 0}, {w - 5, h - 1}, {-8, 5},     {w, 5},
                 {10, -1}, {10, h},       {-32768, 0}, {32760, 0}};
    for (const Case& c : cases) {
      RunCaptured([&] {
        StartDisplay(display_);
        DrawPixelGroup(display_, static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 0x55, 0x33,
                       0x0F, 0x80);
      });
      std::vector<uint8_t> expected(static_cast<std::size_t>(w) * h, 0);
      for (int k = 0; k < 8; ++k) {
        int x = c.x + k;
        if (x >= 0 && x < w && c.y >= 0 && c.y < h) {
          expected[static_cast<std::size_t>(c.y) * w + x] = pattern[k];
        }
      }
      EXPECT_EQ(TheScreen().pixels, expected) << "x=" << c.x << " y=" << c.y << " " << w;
    }
  }
}

TEST_F(DisplayServices, ScrollScreenUpMovesTheScreenAndKeepsTheBottomLines) {
  for (const char* screen_size : {"", "640x400"}) {
    for (int n : {1, 16, 37, 399}) {
      ScopedEnv size("MIRUKA_SCREEN_SIZE", screen_size);
      std::vector<uint8_t> before;
      RunCaptured([&] {
        StartDisplay(display_);
        FillWithPattern();
        before = TheScreen().pixels;
        ScrollScreenUp(display_, static_cast<int16_t>(n));
      });
      const int w = TheScreen().width;
      const int h = TheScreen().height;
      std::vector<uint8_t> expected = before;
      for (int y = 0; y + n < h; ++y) {
        std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(y + n) * w, w,
                    expected.begin() + static_cast<std::ptrdiff_t>(y) * w);
      }
      EXPECT_EQ(TheScreen().pixels, expected) << w << "x" << h << " n=" << n;
    }
  }
}

TEST_F(DisplayServices, SetPaletteEntryKeepsTheHigh4BitsOfEachLevel) {
  RunCaptured([&] {
    StartDisplay(display_);
    SetPaletteEntry(display_, 3, 0xFF, 0x1F, 0x80);
    SetPaletteEntry(display_, 15, 0x0F, 0x10, 0xEF);
  });
  const EmulatedScreen& screen = TheScreen();
  EXPECT_EQ(screen.registers[3][0], 15);
  EXPECT_EQ(screen.registers[3][1], 1);
  EXPECT_EQ(screen.registers[3][2], 8);
  EXPECT_EQ(screen.registers[15][0], 0);
  EXPECT_EQ(screen.registers[15][1], 1);
  EXPECT_EQ(screen.registers[15][2], 14);
  for (int i : {0, 2, 4, 14}) {
    for (int gun = 0; gun < 3; ++gun) EXPECT_EQ(screen.registers[i][gun], 0) << i;
  }
}

TEST_F(DisplayServices, InitDisplayClearsOnlyWhenAskedAndClearScreenClears) {
  struct Case {
    const char* what;
    void (*operation)(Display&);
    uint8_t pixels_after;
  } cases[] = {{"InitDisplay(false)", [](Display& d) { InitDisplay(d, false); }, 7},
               {"InitDisplay(true)", [](Display& d) { InitDisplay(d, true); }, 0},
               {"ClearScreen", [](Display& d) { ClearScreen(d); }, 0}};
  for (const Case& c : cases) {
    RunCaptured([&] {
      StartDisplay(display_);
      std::fill(TheScreen().pixels.begin(), TheScreen().pixels.end(), uint8_t{7});
      TheScreen().display_setting = 0;
      c.operation(display_);
    });
    const std::vector<uint8_t>& pixels = TheScreen().pixels;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), c.pixels_after),
              static_cast<std::ptrdiff_t>(pixels.size()))
        << c.what;
  }
  // AH=F8h reported setting 0, so InitDisplay went on to AH=F9h AL=1.
  RunCaptured([&] { StartDisplay(display_); });
  EXPECT_EQ(TheScreen().display_setting, 1);
}

std::vector<uint8_t> Bytes(const uint8_t* data, std::size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

TEST_F(DisplayServices, ParameterBlocksHoldLittleEndianWordsAtTheirOffsets) {
  RunCaptured([&] {
    StartDisplay(display_);
    SetPaletteEntry(display_, 5, 0x12, 0x34, 0xFE);
    DrawPixelGroup(display_, -2, 300, 0xA1, 0xB2, 0xC3, 0xD4);
    ScrollScreenUp(display_, 20);
  });
  const BiosDataSegment& bios = display_.bios;
  EXPECT_EQ(Bytes(bios.palette_block.bytes, 8),
            (std::vector<uint8_t>{6, 0, 5, 0, 0, 0x12, 0x34, 0xFE}));
  const auto planes = static_cast<uint8_t>(offsetof(BiosDataSegment, pixel_planes));
  EXPECT_EQ(Bytes(bios.pixel_block.bytes, 14),
            (std::vector<uint8_t>{planes, 0, 0x00, 0x10, 0, 0, 0xFE, 0xFF, 0x2C, 0x01, 0x05, 0x00,
                                  0x2C, 0x01}));
  EXPECT_EQ(Bytes(bios.pixel_planes, 4), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
  // The last line copy of the scroll: line 749 to line 729, columns 0 to 1119.
  EXPECT_EQ(Bytes(bios.line_copy_block.bytes, 16),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xED, 0x02, 0x5F, 0x04, 0xED, 0x02, 0, 0, 0, 0, 0xD9,
                                  0x02}));
}

// Calls the emulated BIOS directly with a data segment of exactly `size`
// bytes, so that any access past it is caught by the address sanitizer.
struct DirectCall {
  std::vector<uint8_t> segment;
  Registers out{};

  explicit DirectCall(std::size_t size) : segment(size, 0xEE) {}
  uint8_t Call(uint8_t number, uint8_t ah, uint8_t al, uint16_t di) {
    Registers in{};
    in.set_ah(ah);
    in.set_al(al);
    in.di = di;
    SoftwareInterrupt(number, in, out, segment.data(), segment.size());
    return out.ah();
  }
};

TEST_F(DisplayServices, BiosRefusesParameterBlocksOutsideTheDataSegment) {
  RunCaptured([&] {
    StartDisplay(display_);
    std::vector<uint8_t> power_on = TheScreen().pixels;

    DirectCall query(20);
    EXPECT_NE(query.Call(0xAF, 0x05, 0, 5), 0);  // 16 bytes from 5 pass the end
    EXPECT_EQ(query.segment, std::vector<uint8_t>(20, 0xEE));
    EXPECT_EQ(query.Call(0xAF, 0x05, 0, 4), 0);
    EXPECT_EQ(query.segment[4 + 3], 2);

    DirectCall blocks(14);
    EXPECT_NE(blocks.Call(0x92, 0x86, 3, 1), 0);  // PixelBlock does not fit
    EXPECT_NE(blocks.Call(0x92, 0x87, 3, 0), 0);  // LineCopyBlock does not fit
    EXPECT_NE(blocks.Call(0x92, 0x83, 0, 13), 0);  // no room for the length word
    // A PixelBlock whose far pointer names another segment, then one whose
    // planes would lie past the end.
    blocks.segment = {10, 0, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_NE(blocks.Call(0x92, 0x86, 3, 0), 0);
    blocks.segment = {11, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_NE(blocks.Call(0x92, 0x86, 3, 0), 0);
    blocks.segment = {0xFF, 0xFF, 0, 0, 0, 0x10, 0x20, 0x30, 0, 0, 0, 0, 0, 0};
    EXPECT_NE(blocks.Call(0x92, 0x83, 0, 0), 0);  // entries longer than the segment
    EXPECT_EQ(TheScreen().pixels, power_on);

    Registers in{};
    in.set_ah(0x05);
    Registers out{};
    SoftwareInterrupt(0xAF, in, out, nullptr, 0);
    EXPECT_NE(out.ah(), 0);
  });
  for (int i = 0; i < 16; ++i) EXPECT_EQ(TheScreen().registers[i][0], 0) << i;
}

TEST_F(DisplayServices, BiosDrawsAWholePixelRectangleFromItsPlanes) {
  RunCaptured([&] {
    StartDisplay(display_);
    // A 12 x 2 rectangle at (100, 50): two bytes per line and plane; plane 0
    // all ones, plane 3 set only in the second line.
    DirectCall call(14 + 16);
    std::vector<uint8_t> block = {14, 0, 0x00, 0x10, 0, 0, 100, 0, 50, 0, 111, 0, 51, 0};
    std::vector<uint8_t> planes = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                   0,    0,    0,    0,    0, 0, 0xFF, 0xFF};
    std::copy(block.begin(), block.end(), call.segment.begin());
    std::copy(planes.begin(), planes.end(), call.segment.begin() + 14);
    EXPECT_EQ(call.Call(0x92, 0x86, 3, 0), 0);
  });
  for (int x = 100; x < 112; ++x) {
    EXPECT_EQ(PixelAt(x, 50), 1) << x;
    EXPECT_EQ(PixelAt(x, 51), 9) << x;
  }
  EXPECT_EQ(PixelAt(112, 50), 0);  // the rest of the last byte lies outside the rectangle
  EXPECT_EQ(PixelAt(99, 51), 0);
}

TEST_F(DisplayServices, ArmedFaultFailsOnlyTheNextMatchingCallAndDoesNothingElse) {
  RunCaptured([&] {
    StartDisplay(display_);
    FillWithPattern();
    std::vector<uint8_t> drawn = TheScreen().pixels;
    FailNextBiosCall(0x92, 0x84, 0x12, 0x3456, 0x789A);

    DirectCall call(4);
    EXPECT_EQ(call.Call(0x91, 0x84, 0, 0), 0);  // another interrupt
    EXPECT_EQ(call.Call(0x92, 0x85, 0, 0), 0);  // another function
    EXPECT_EQ(call.Call(0x92, 0x84, 0, 0), 0x12);
    EXPECT_EQ(call.out.dx, 0x3456);
    EXPECT_EQ(call.out.cx, 0x789A);
    EXPECT_EQ(TheScreen().pixels, drawn);
    EXPECT_EQ(call.Call(0x92, 0x84, 0, 0), 0);
    EXPECT_EQ(std::count(TheScreen().pixels.begin(), TheScreen().pixels.end(), uint8_t{0}),
              static_cast<std::ptrdiff_t>(TheScreen().pixels.size()));
  });
}

// Records what a presenter would be told.
struct RecordingObserver : ScreenObserver {
  std::vector<std::string> events;
  void PixelsChanged(int first_line, int line_count) override {
    events.push_back("pixels " + std::to_string(first_line) + "+" + std::to_string(line_count));
  }
  void RegistersChanged() override { events.push_back("registers"); }
  void ConsoleModeChanged(uint8_t mode) override {
    events.push_back("mode " + std::to_string(mode));
  }
};

TEST_F(DisplayServices, AttachedObserverIsToldOfEveryChange) {
  RecordingObserver observer;
  RunCaptured([&] {
    StartDisplay(display_);
    AttachScreenObserver(&observer);
    observer.events.clear();
    SetPaletteEntry(display_, 1, 255, 0, 0);
    DrawPixelGroup(display_, 0, 7, 0xFF, 0, 0, 0);
    DrawPixelGroup(display_, 0, 750, 0xFF, 0, 0, 0);  // off the screen: nothing to tell
    RestoreTextScreen(display_);
    AttachScreenObserver(nullptr);
  });
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"registers", "pixels 7+1", "mode 0"}));
}

}  // namespace

// Drawn pixels are told as one range of lines: at TellScreenChanges (the
// presenter's turn), before a change of another kind, and to the observer
// being detached; lines with nothing drawn on the screen are not told.
TEST_F(DisplayServices, DrawnLinesAreToldAsOneRangeBeforeAnyOtherChange) {
  RecordingObserver observer;
  RunCaptured([&] {
    StartDisplay(display_);
    AttachScreenObserver(&observer);
    observer.events.clear();
    DrawPixelGroup(display_, 0, 7, 0xFF, 0, 0, 0);
    DrawPixelGroup(display_, 64, 9, 0xFF, 0, 0, 0);
    DrawPixelGroup(display_, 8, 8, 0xFF, 0, 0, 0);
    EXPECT_TRUE(observer.events.empty());
    TellScreenChanges();
    TellScreenChanges();  // nothing drawn since
    DrawPixelGroup(display_, 1120, 30, 0xFF, 0, 0, 0);  // right of the screen
    DrawPixelGroup(display_, 0, 20, 0xFF, 0, 0, 0);
    SetPaletteEntry(display_, 1, 255, 0, 0);
    DrawPixelGroup(display_, -4, 3, 0xFF, 0, 0, 0);  // its last four pixels on the screen
    AttachScreenObserver(nullptr);
  });
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"pixels 7+3", "pixels 20+1", "registers", "pixels 3+1"}));
}
