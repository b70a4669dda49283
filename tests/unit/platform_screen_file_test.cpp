// The screen file: the emulated screen's content kept between runs as a
// 4-bit indexed PNG, written when the console is given back after a change
// and read before the first operation that touches the screen.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/screen_size.h"
#include "common/word_arith.h"
#include "display/fmr_display.h"
#include "driver/finish_run.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/screen_file.h"
#include "platform/os/process.h"
#include "platform_control.h"
#include "screen_png.h"
#include "stderr_capture.h"
#include "vector_targets.h"

namespace {

// The first newline must also be the last character, so a second line fails. Empty text fails at
// the prefix, before size() - 1 could wrap round.
bool IsOneReportLine(const std::string& text) {
  return text.rfind("miruka: ", 0) == 0 && text.find('\n') == text.size() - 1;
}

// The display record the services of one test work on.
Display& TheDisplay() {
  // One object serves the whole process, so its state would pass from test to test if SetUp did
  // not replace it.
  static Display display;
  return display;
}

// Members are initialised in the order they are declared: the folder must exist before the path is
// built, and the path before it goes into the environment. They are undone in reverse, the folder
// last.
class ScreenFile : public ::testing::Test {
 protected:
  TempDir folder_;
  std::string path_ = folder_.File("state/screen.png");  // its folder does not exist yet
  ScopedEnv screen_file_{"MIRUKA_SCREEN", path_};
  // Set here so that a size in the environment the tests are started from cannot decide the
  // result.
  ScopedEnv screen_size_{"MIRUKA_SCREEN_SIZE", ""};

  void SetUp() override { TheDisplay() = Display{}; }
};

// The size is detected first because it fills in the width and height that drawing relies on. With
// `clear` false the picture and registers of the last run stay in place.
void StartDisplay(bool clear) {
  DetectScreenSize(TheDisplay());
  InitDisplay(TheDisplay(), clear);
  SetConsoleMode(TheDisplay(), 5);
}

// Register 1 = (15, 8, 1), register 15 white; pixels 8 to 15 of line 2 in
// colour 1, the last 8 pixels of the screen in colour 15.
void DrawSample() {
  StartDisplay(true);
  // A register keeps the upper four bits of each value: 0xF0, 0x80 and 0x10 become 15, 8 and 1.
  SetPaletteEntry(TheDisplay(), 1, 0xF0, 0x80, 0x10);
  SetPaletteEntry(TheDisplay(), 15, 0xFF, 0xFF, 0xFF);
  // The four bytes after the position are bit planes, lowest first, with one bit for each of eight
  // pixels. 0xFF in the first plane alone sets colour 1, and in all four planes colour 15.
  DrawPixelGroup(TheDisplay(), 8, 2, 0xFF, 0, 0, 0);
  DrawPixelGroup(TheDisplay(), Sub16(TheDisplay().screen_width, 8), Sub16(TheDisplay().screen_height, 1), 0xFF, 0xFF,
                 0xFF, 0xFF);
}

// Power-on means every pixel 0 and every register black. A screen that holds no pixels passes as
// well, so this does not check the size.
bool AtPowerOn(const EmulatedScreen& screen) {
  for (uint8_t pixel : screen.pixels) {
    if (pixel != 0) return false;
  }
  for (const auto& reg : screen.registers) {
    if (reg[0] != 0 || reg[1] != 0 || reg[2] != 0) return false;
  }
  return true;
}

// A PNG of any form, every pixel `value`, for files the screen must pass over.
void WritePng(const std::string& path, int width, int height, int color_type, int depth,
              int palette_size, uint8_t value) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A fatal assertion leaves this helper and not the test that called it; it is also why the
  // helper returns void.
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // All entries share one colour that no multiple of 17 matches, so a palette that was taken over
  // shows in the registers, and so does the rounding.
  std::vector<png_color> palette(static_cast<std::size_t>(palette_size), png_color{200, 9, 8});
  int channels = color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  // Bits are rounded up to whole bytes: 1120 pixels of 4 bits take 560 bytes, and 1120 RGB pixels
  // of 8 bits take 3360.
  std::size_t row_bytes = (static_cast<std::size_t>(width) * channels * depth + 7) / 8;
  // `value` fills bytes, not pixels. At depth 4 a byte holds two pixels, so 0x33 gives 3
  // everywhere and 0x01 gives 0 and 1 in turn.
  std::vector<uint8_t> row(row_bytes, value);
  // libpng reports an error by jumping back here with a value other than 0. The vectors are built
  // before this point, so such a jump skips no destructor.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette_size > 0) png_set_PLTE(png, info, palette.data(), palette_size);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
  } else {
    ADD_FAILURE() << "test PNG not written: " << path;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST_F(ScreenFile, NothingIsWrittenWhenNoOperationChangedTheScreen) {
  // Two runs with nothing to save: one gives the console back at once, the other sets the display
  // up without clearing. Setting the mode does not count as a change to the screen.
  RunCaptured([] { RestoreTextScreen(TheDisplay()); });
  RunCaptured([] {
    StartDisplay(false);
    RestoreTextScreen(TheDisplay());
  });
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(ScreenFile, ChangedScreenIsWrittenAsA4BitIndexedPngWhenTheConsoleIsGivenBack) {
  StderrCapture errors;
  // Starts as true so that the check below fails if the body never gets as far as setting it.
  bool written_before_restore = true;
  ViewerRun run = RunCaptured([&] {
    DrawSample();
    written_before_restore = FileExists(path_);
    RestoreTextScreen(TheDisplay());
  });
  EXPECT_EQ(errors.Finish(), "");
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(written_before_restore);

  ScreenPng png = ReadScreenPng(path_);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 1120);
  EXPECT_EQ(png.height, 750);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 4);
  ASSERT_EQ(png.palette_entries(), 16);
  // Entry 0 is black and entry 1 is (15, 8, 1) * 17 = (255, 136, 17): the file holds levels
  // stretched to bytes.
  EXPECT_EQ(std::vector<uint8_t>(png.palette.begin(), png.palette.begin() + 6),
            (std::vector<uint8_t>{0, 0, 0, 255, 136, 17}));
  EXPECT_EQ(std::vector<uint8_t>(png.palette.end() - 3, png.palette.end()),
            (std::vector<uint8_t>{255, 255, 255}));
  // Pixel 7 lies just left of the group and 8 and 15 are its ends, so a shift by one pixel either
  // way is caught.
  EXPECT_EQ(png.at(7, 2), 0);
  EXPECT_EQ(png.at(8, 2), 1);
  EXPECT_EQ(png.at(15, 2), 1);
  EXPECT_EQ(png.at(1112, 749), 15);
  EXPECT_EQ(png.at(1119, 749), 15);
  // The sample sets two groups of eight pixels, so all but 16 of the 840000 must be 0.
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), uint8_t{0}),
            static_cast<std::ptrdiff_t>(png.pixels.size()) - 16);

  // The `file` command gives a second opinion on the header, independent of libpng; it has to be
  // installed where the tests run.
  ToolRun file = RunTool({"file", "-b", path_});
  EXPECT_NE(file.output.find("PNG image data, 1120 x 750, 4-bit colormap"), std::string::npos)
      << file.output;
}

TEST_F(ScreenFile, SmallDisplayWritesA640x400Screen) {
  // Takes the place of the fixture's setting for this test.
  ScopedEnv size("MIRUKA_SCREEN_SIZE", "640x400");
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  ScreenPng png = ReadScreenPng(path_);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 400);
  EXPECT_EQ(png.at(639, 399), 15);
}

TEST_F(ScreenFile, InitialisationWithoutClearStartsFromTheLastScreen) {
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  // A copy and not a reference, because the next run changes the screen in place.
  EmulatedScreen first = TheScreen();

  RunCaptured([] {
    StartDisplay(false);
    DrawPixelGroup(TheDisplay(), 0, 100, 0, 0xFF, 0, 0);  // drawn over the last picture, as with -c0
    RestoreTextScreen(TheDisplay());
  });
  EmulatedScreen second = TheScreen();
  std::vector<uint8_t> expected = first.pixels;
  std::fill_n(expected.begin() + 100 * 1120, 8, uint8_t{2});
  EXPECT_EQ(second.pixels, expected);
  EXPECT_EQ(std::memcmp(second.registers, first.registers, sizeof first.registers), 0);

  // A third run that draws nothing shows that the second one saved the old and new parts together,
  // and not just its own group.
  RunCaptured([] { StartDisplay(false); });
  EXPECT_EQ(TheScreen().pixels, expected);
}

TEST_F(ScreenFile, ClearAtTheEndOfARunThatDrewNothingKeepsTheLoadedRegisters) {
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  RunCaptured([] {
    // The clear is the first operation of this run, with no display set up before it. The file
    // must be loaded even so: the clear empties the pixels but leaves the registers, and without
    // the load black would be saved over the old palette.
    ClearScreen(TheDisplay());
    RestoreTextScreen(TheDisplay());
  });
  ScreenPng png = ReadScreenPng(path_);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), uint8_t{0}),
            static_cast<std::ptrdiff_t>(png.pixels.size()));
  EXPECT_EQ(std::vector<uint8_t>(png.palette.begin() + 3, png.palette.begin() + 6),
            (std::vector<uint8_t>{255, 136, 17}));
}

// A clear as the first operation: none of the file's pixels can show, so
// the file is not read (a damaged one is not even noticed) while every
// register is set before it is looked at; a register still unset when the
// screen is written keeps the file's level.
TEST_F(ScreenFile, ClearFirstReadsTheFileOnlyForTheRegistersNotSet) {
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  const std::string good = ReadFileBytes(path_);
  WriteFileBytes(path_, good.substr(0, good.size() - 40) + std::string(28, 'x') +
                            good.substr(good.size() - 12));
  StderrCapture errors;
  RunCaptured([] {
    StartDisplay(true);
    for (int i = 0; i < kRegisterCount; ++i) SetPaletteEntry(TheDisplay(), i, 0x20, 0x40, 0x60);
    DrawPixelGroup(TheDisplay(), 16, 3, 0, 0xFF, 0, 0);
    RestoreTextScreen(TheDisplay());
  });
  EXPECT_EQ(errors.Finish(), "");
  ScreenPng png = ReadScreenPng(path_);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), uint8_t{0}),
            static_cast<std::ptrdiff_t>(png.pixels.size()) - 8);
  EXPECT_EQ(std::vector<uint8_t>(png.palette.begin() + 3, png.palette.begin() + 6),
            (std::vector<uint8_t>{34, 68, 102}));

  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  RunCaptured([] {
    StartDisplay(true);
    SetPaletteEntry(TheDisplay(), 15, 0x00, 0x11, 0x22);
    RestoreTextScreen(TheDisplay());
  });
  png = ReadScreenPng(path_);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), uint8_t{0}),
            static_cast<std::ptrdiff_t>(png.pixels.size()));
  EXPECT_EQ(std::vector<uint8_t>(png.palette.begin() + 3, png.palette.begin() + 6),
            (std::vector<uint8_t>{255, 136, 17}));  // register 1 from the file
  EXPECT_EQ(std::vector<uint8_t>(png.palette.begin() + 45, png.palette.begin() + 48),
            (std::vector<uint8_t>{0, 17, 34}));
}

TEST_F(ScreenFile, RegistersAreReadAsThePaletteLevelDividedBy17Rounded) {
  std::filesystem::create_directories(folder_.File("state"));
  // Palette entries (200, 9, 8): 200 / 17 = 11.8, 9 / 17 = 0.53, 8 / 17 = 0.47.
  WritePng(path_, 1120, 750, PNG_COLOR_TYPE_PALETTE, 4, 16, 0x33);
  RunCaptured([] { StartDisplay(false); });
  const EmulatedScreen& screen = TheScreen();
  EXPECT_EQ(screen.registers[0][0], 12);
  EXPECT_EQ(screen.registers[0][1], 1);
  EXPECT_EQ(screen.registers[0][2], 0);
  EXPECT_EQ(screen.pixels.front(), 3);
  EXPECT_EQ(screen.pixels.back(), 3);
}

// Random bytes from a fixed seed, every value 0 to 255: pixels with their
// high bits set among them.
std::vector<uint8_t> RandomBytes(std::size_t count, uint32_t seed) {
  // The standard fixes the output of mt19937 for a seed, so a failure can be repeated with the
  // same bytes on another machine.
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

TEST(ScreenRows, RowIsTheFilterByteThenThePairsLeftPixelHigh) {
  // Filter byte 0, the left pixel in the high half, the low four bits of
  // each pixel, an odd last pixel alone in the high half; the bytes after
  // the rows untouched.
  const uint8_t pixels[] = {0x1F, 0x02, 0xF3, 0x4A, 0xB5, 0x60};
  std::vector<uint8_t> data(7, 0xEE);
  PackScreenRowsReference(pixels, 3, 2, data.data());
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0xF2, 0x30, 0x00, 0xA5, 0x00, 0xEE}));

  // Back: each pixel's four bits, the low half of an odd width's last byte
  // passed over.
  const uint8_t rows[] = {0xF2, 0x3C, 0xA5, 0x0F};
  std::vector<uint8_t> unpacked(7, 0xEE);
  UnpackScreenRowsReference(rows, 3, 2, unpacked.data());
  EXPECT_EQ(unpacked, (std::vector<uint8_t>{0x0F, 0x02, 0x03, 0x0A, 0x05, 0x00, 0xEE}));
}

// Random bytes (pixels above 15 among them, rows of every byte value) at
// every width a row of the screen takes, one row and a few (the rows'
// strides after an odd width); the input exactly as long as the rows (a
// read past it shows under the sanitizers), the output longer, so that a
// body writing past its rows, or leaving a byte of them unwritten, shows.
TEST(ScreenRows, VectorBodiesMatchTheReferencesAtEveryWidth) {
  ForEachVectorTarget([] {
    const ScreenRowsKernels vector = ScreenRowsKernelsInForce();
    const auto expect_same = [](auto reference_body, auto vector_body, std::size_t in_size,
                                std::size_t out_size, int width, int height) {
      std::vector<uint8_t> input =
          RandomBytes(in_size, static_cast<uint32_t>(width * 4 + height));
      std::vector<uint8_t> reference(out_size + 8, 0xAA);
      std::vector<uint8_t> vectored(out_size + 8, 0x55);
      reference_body(input.data(), width, height, reference.data());
      vector_body(input.data(), width, height, vectored.data());
      EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + out_size, vectored.begin()));
      EXPECT_EQ(std::vector<uint8_t>(vectored.begin() + out_size, vectored.end()),
                std::vector<uint8_t>(8, 0x55));
    };
    for (int width = 1; width <= kLargeScreen.width; ++width) {
      for (int height : {1, 3}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        const std::size_t packed = (static_cast<std::size_t>(width) + 1) / 2 * height;
        expect_same(PackScreenRowsReference, vector.pack_screen_rows, pixels, packed + height,
                    width, height);
        expect_same(UnpackScreenRowsReference, vector.unpack_screen_rows, packed, pixels, width,
                    height);
        if (::testing::Test::HasFailure()) return;
      }
    }
  });
}

// A screen of the given size with random registers; the pixels random,
// in runs of random lengths (what a picture's flat parts give), or all 0.
EmulatedScreen RandomScreen(int width, int height, int kind, uint32_t seed) {
  EmulatedScreen screen{};
  screen.width = width;
  screen.height = height;
  std::mt19937 generator(seed);
  screen.pixels.resize(static_cast<std::size_t>(width) * height);
  // The loop header has no step: `i` moves in the inner loop, and a run is at least 1 long, so the
  // loop ends. A run that reaches past the last pixel is cut off there.
  for (std::size_t i = 0; i < screen.pixels.size();) {
    // Kind 1 gives runs of 1 to 300 pixels of one colour, the other kinds set pixels one at a
    // time.
    std::size_t run = kind == 1 ? 1 + generator() % 300 : 1;
    auto value = static_cast<uint8_t>(kind == 2 ? 0 : generator() % 16);
    for (; run > 0 && i < screen.pixels.size(); --run) screen.pixels[i++] = value;
  }
  for (auto& reg : screen.registers) {
    for (uint8_t& level : reg) level = static_cast<uint8_t>(generator() % 16);
  }
  return screen;
}

// Every pixel value at even and odd columns of both sizes, packed by the
// packer in force and read back one pixel a byte.
TEST_F(ScreenFile, RandomScreensOfBothSizesAreReadBackAsTheyWereWritten) {
  const char* kinds[] = {"random pixels", "runs", "all 0"};
  for (ScreenSize size : {kLargeScreen, kSmallScreen}) {
    for (int kind = 0; kind < 3; ++kind) {
      std::string what = std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                         kinds[kind];
      EmulatedScreen written = RandomScreen(size.width, size.height, kind,
                                            static_cast<uint32_t>(size.width + kind));
      StderrCapture errors;
      // On the first pass the folder of the path does not exist yet, so the writer has to make it;
      // later passes replace the file of the one before.
      ASSERT_TRUE(WriteScreenFile(path_, written)) << what;

      // The reader is told the expected size through the screen and accepts no other. The pixels
      // are left empty for it to fill.
      EmulatedScreen read{};
      read.width = size.width;
      read.height = size.height;
      ASSERT_TRUE(ReadScreenFile(path_, read)) << what;
      EXPECT_EQ(errors.Finish(), "") << what;
      EXPECT_EQ(read.pixels, written.pixels) << what;
      EXPECT_EQ(std::memcmp(read.registers, written.registers, sizeof read.registers), 0) << what;

      // Another reader, to the end of the file: the PLTE is the levels x 17.
      ScreenPng png = ReadScreenPng(path_);
      ASSERT_TRUE(png.ok) << what;
      EXPECT_EQ(png.bit_depth, 4) << what;
      EXPECT_EQ(png.pixels, written.pixels) << what;
      std::vector<uint8_t> levels;
      for (const auto& reg : written.registers) {
        // 15 * 17 = 255, so the product stays within a byte.
        for (uint8_t level : reg) levels.push_back(static_cast<uint8_t>(level * 17));
      }
      EXPECT_EQ(png.palette, levels) << what;
      // Compressed: a blank screen is a few hundred bytes, a random one about
      // the half-byte per pixel it holds.
      auto file_size = std::filesystem::file_size(path_);
      // For the large screen half a byte a pixel is 420000 bytes, and 4096 more allow for headers
      // and for data that does not shrink. The blank screen must stay below 2048 whatever its
      // size.
      EXPECT_LT(file_size, kind == 2 ? 2048u : written.pixels.size() / 2 + 4096) << what;
    }
  }
}

// A read that fails part way, its rows half filled, leaves the screen as the
// read before gave it; the read after it gives its own file's pixels.
TEST_F(ScreenFile, ReadThatFailsPartWayLeavesTheScreenOfTheReadBefore) {
  const EmulatedScreen first = RandomScreen(640, 400, 0, 11);
  const EmulatedScreen second = RandomScreen(640, 400, 0, 12);
  StderrCapture errors;
  ASSERT_TRUE(WriteScreenFile(path_, second));
  const std::string good = ReadFileBytes(path_);
  ASSERT_TRUE(WriteScreenFile(path_, first));
  EmulatedScreen read{};
  read.width = 640;
  read.height = 400;
  ASSERT_TRUE(ReadScreenFile(path_, read));

  WriteFileBytes(path_, good.substr(0, good.size() / 2));
  EXPECT_FALSE(ReadScreenFile(path_, read));
  EXPECT_EQ(read.pixels, first.pixels);
  EXPECT_EQ(std::memcmp(read.registers, first.registers, sizeof read.registers), 0);

  WriteFileBytes(path_, good);
  ASSERT_TRUE(ReadScreenFile(path_, read));
  EXPECT_EQ(read.pixels, second.pixels);
  EXPECT_NE(errors.Finish().find("cannot read the screen file"), std::string::npos);
}

TEST_F(ScreenFile, InterlacedScreenFileIsReadPixelForPixel) {
  std::filesystem::create_directories(folder_.File("state"));
  EmulatedScreen expected = RandomScreen(640, 400, 0, 7);
  std::vector<uint8_t> packed(321 * 400);
  PackScreenRowsReference(expected.pixels.data(), 640, 400, packed.data());
  std::vector<png_bytep> rows(400);
  for (int y = 0; y < 400; ++y) rows[y] = packed.data() + y * 321 + 1;
  png_color palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = png_color{0, 0, static_cast<png_byte>(i * 17)};

  std::FILE* file = std::fopen(path_.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, 640, 400, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ADD_FAILURE() << "interlaced test PNG not written";
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);

  EmulatedScreen read{};
  read.width = 640;
  read.height = 400;
  StderrCapture errors;
  ASSERT_TRUE(ReadScreenFile(path_, read));
  EXPECT_EQ(errors.Finish(), "");
  EXPECT_EQ(read.pixels, expected.pixels);
  EXPECT_EQ(read.registers[15][2], 15);
}

TEST_F(ScreenFile, FileOfAnotherFormIsPassedOverSilently) {
  std::filesystem::create_directories(folder_.File("state"));
  struct Case {
    const char* what;
    int width;
    int height;
    int color_type;
    int depth;
    int palette_size;
  } cases[] = {{"640x400 on the 1120x750 screen", 640, 400, PNG_COLOR_TYPE_PALETTE, 4, 16},
               {"one line short", 1120, 749, PNG_COLOR_TYPE_PALETTE, 4, 16},
               {"RGB", 1120, 750, PNG_COLOR_TYPE_RGB, 8, 0},
               {"8-bit indexed", 1120, 750, PNG_COLOR_TYPE_PALETTE, 8, 16},
               {"grey", 1120, 750, PNG_COLOR_TYPE_GRAY, 4, 0}};
  for (const Case& c : cases) {
    WritePng(path_, c.width, c.height, c.color_type, c.depth, c.palette_size, 0x01);
    StderrCapture errors;
    RunCaptured([] { StartDisplay(false); });
    EXPECT_EQ(errors.Finish(), "") << c.what;
    // Nothing of a refused file may remain, neither its pixels nor its palette, whose (200, 9, 8)
    // would show in the registers.
    EXPECT_TRUE(AtPowerOn(TheScreen())) << c.what;
  }
}

TEST_F(ScreenFile, CorruptFileIsReportedAndTheRunGoesOnFromPowerOn) {
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  std::string good = ReadFileBytes(path_);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"not a PNG", "not a picture at all"},
               {"cut short", good.substr(0, good.size() / 2)},
               {"damaged pixel data", good.substr(0, good.size() - 40) + std::string(28, 'x') +
                                          good.substr(good.size() - 12)}};
  for (const Case& c : cases) {
    WriteFileBytes(path_, c.bytes);
    StderrCapture errors;
    bool went_on = false;
    ViewerRun run = RunCaptured([&] {
      StartDisplay(false);
      went_on = true;
    });
    std::string reported = errors.Finish();
    EXPECT_TRUE(IsOneReportLine(reported)) << c.what << ": " << reported;
    EXPECT_NE(reported.find(path_), std::string::npos) << c.what;
    EXPECT_TRUE(went_on) << c.what;
    EXPECT_EQ(run.output, "") << c.what;
    // Rows decoded before the fault was met must not stay on the screen either.
    EXPECT_TRUE(AtPowerOn(TheScreen())) << c.what;
  }
}

TEST_F(ScreenFile, WriteToAPlaceThatCannotHoldTheFileIsReportedAndTheRunGoesOn) {
  std::filesystem::create_directories(folder_.File("a_folder"));
  WriteFileBytes(folder_.File("a_file"), "x");
  // Two ways to fail: the path is itself a folder, or its parent is a plain file in which no
  // folder can be made.
  for (const std::string& place : {folder_.File("a_folder"), folder_.File("a_file/screen.png")}) {
    ScopedEnv screen_file("MIRUKA_SCREEN", place);
    StderrCapture errors;
    ViewerRun run = RunCaptured([] {
      DrawSample();
      RestoreTextScreen(TheDisplay());
    });
    std::string reported = errors.Finish();
    EXPECT_NE(reported.find("miruka: cannot write the screen file " + place), std::string::npos)
        << reported;
    // -1 marks a run that came to its end without ExitProcess, so the failed write did not stop
    // it.
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder_.File("a_folder")));
  // A temporary file left behind in the folder would show here.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.File("a_folder")));
  EXPECT_EQ(ReadFileBytes(folder_.File("a_file")), "x");
}

// Makes every write to a file fail for the life of the object (the limit
// holds for every user, root included).
class FileWritesFail {
 public:
  FileWritesFail() {
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    // Ignored before the limit drops, because a write beyond it raises SIGXFSZ, which by default
    // ends the process. With the signal ignored the write returns an error instead.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_limit_;
    // Just the soft limit goes to 0. The hard limit stays, which lets the destructor raise the
    // soft one again without special rights.
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FileWritesFail() {
    // The limit is lifted before the handler returns, so no write can meet the default action in
    // between.
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_limit_{};
  void (*saved_handler_)(int);
};

TEST_F(ScreenFile, FailedWriteLeavesTheOldFileIntactAndTheExitCodeIsTheViewers) {
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  std::string old_file = ReadFileBytes(path_);
  ASSERT_FALSE(old_file.empty());

  StderrCapture errors;
  ViewerRun run;
  {
    FileWritesFail fail;
    run = RunCaptured([] {
      StartDisplay(false);
      DrawPixelGroup(TheDisplay(), 0, 0, 0xFF, 0xFF, 0, 0);
      FailNextBiosCall(0x92, 0x84, 3, 0, 0);
      ClearScreen(TheDisplay());
      // The run ends as the viewer ends it after a display fault.
      ExitProcess(ToInt(FinishRun(*TheDisplay().fault, TheDisplay())));
    });
  }
  std::string reported = errors.Finish();
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.output, Sjis("画面消去中にエラー検出( AH=3 , DX=0 , CX=0 )\n"));
  // The screen file's note (the text screen given back writes the file),
  // then the display fault's reason.
  const std::string reason =
      "miruka: the display failed: the screen could not be cleared (BIOS AH=3, DX=0, CX=0)\n";
  ASSERT_GT(reported.size(), reason.size()) << reported;
  EXPECT_EQ(reported.substr(reported.size() - reason.size()), reason) << reported;
  EXPECT_TRUE(IsOneReportLine(reported.substr(0, reported.size() - reason.size()))) << reported;
  EXPECT_NE(reported.find("cannot write the screen file " + path_), std::string::npos) << reported;
  EXPECT_EQ(ReadFileBytes(path_), old_file);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.File("state"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"screen.png"});
}

TEST_F(ScreenFile, PathDefaultsToTheXdgStateFolderThenHome) {
  ScopedEnv no_explicit_path("MIRUKA_SCREEN", "");
  {
    ScopedEnv state("XDG_STATE_HOME", "/var/x/state");
    EXPECT_EQ(ScreenFilePath(), "/var/x/state/miruka/screen.png");
  }
  ScopedEnv home("HOME", folder_.File("home"));
  // The XDG rules call for an absolute path, so a relative value is treated like an empty one and
  // HOME decides.
  for (const char* state : {"", "relative/state"}) {
    ScopedEnv ignored_state("XDG_STATE_HOME", state);
    EXPECT_EQ(ScreenFilePath(), folder_.File("home") + "/.local/state/miruka/screen.png") << state;
  }

  // The folders are made on the first write.
  ScopedEnv state("XDG_STATE_HOME", folder_.File("xdg"));
  RunCaptured([] {
    DrawSample();
    RestoreTextScreen(TheDisplay());
  });
  EXPECT_TRUE(ReadScreenPng(folder_.File("xdg/miruka/screen.png")).ok);
}

TEST_F(ScreenFile, UnknownScreenSizeIsReportedAndTheLargeDisplayIsUsed) {
  ScopedEnv size("MIRUKA_SCREEN_SIZE", "800x600");
  StderrCapture errors;
  // Nothing but the detection runs here, so the checks also show that it sizes the emulated screen
  // along with the display record.
  RunCaptured([] { DetectScreenSize(TheDisplay()); });
  EXPECT_TRUE(IsOneReportLine(errors.Finish()));
  EXPECT_EQ(TheDisplay().screen_width, 1120);
  EXPECT_EQ(TheScreen().height, 750);
}

}  // namespace
