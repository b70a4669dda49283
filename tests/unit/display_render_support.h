// Test support for the renderers: a small picture held whole, shown band by
// band the way the driver's band loop hands bands over, the emulated screen
// read back, and a reference of error diffusion written out in picture space
// (one error array per output line) to compare the screen with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/color_table.h"
#include "common/run_settings.h"
#include "common/screen_size.h"
#include "common/viewer_options.h"
#include "display/fmr_display.h"
#include "display/render_grey.h"
#include "display/render_kernels.h"
#include "display/renderer.h"
#include "support/harness.h"

struct Rgb {
  int r, g, b;
};

// A decoded picture: `rows` rows of `stride` columns, more than width x height
// where the last MCU row and column reach past the picture.
struct TestPicture {
  int width = 0;
  int height = 0;
  int rows = 0;
  int stride = 0;
  std::vector<uint8_t> planes[3];

  uint8_t& at(int plane, int x, int y) {
    return planes[plane][static_cast<std::size_t>(y) * stride + x];
  }
  uint8_t at(int plane, int x, int y) const {
    return planes[plane][static_cast<std::size_t>(y) * stride + x];
  }
};

// Rows and columns rounded up to whole bands of `band_rows` and MCUs of 8;
// `color(x, y)` gives every sample, also those past the picture's edges.
TestPicture MakePicture(int width, int height, int band_rows,
                        const std::function<Rgb(int x, int y)>& color);
TestPicture MakeGreyPicture(int width, int height, int band_rows,
                            const std::function<int(int x, int y)>& grey);

// The preview's input: one grey per 8 x 8 block, (width + 7) / 8 x
// (height + 7) / 8 of them (rounded up to whole bands of max_v rows).
TestPicture MakeBlockMeans(int width, int height, int max_v,
                           const std::function<int(int block_x, int block_y)>& grey);

// The records of the display stage for one picture, as the driver keeps
// them: the display, the options (the defaults until a test sets them), the
// run settings with the palette, the inverse map and the renderer that
// points at them.
struct DisplayStage {
  Display display;
  ViewerOptions options;
  RunSettings settings;
  InverseColorMap map;
  Renderer renderer;
  int max_v = 1;

  DisplayStage() { Reset(); }
  DisplayStage(const DisplayStage&) = delete;
  DisplayStage& operator=(const DisplayStage&) = delete;

  // Every record back to its state before a run.
  void Reset();

  // The frame size of the picture and its max_v.
  void SetFrame(int width, int height, int max_v);

  // The palette's first entries; the others black.
  void SetPalette(const std::vector<Rgb>& entries);

  // What the driver does before SetUpDisplay: the mode in force taken from
  // the options, the renderer pointed at the records and, in the colour
  // modes, the inverse map of the palette built.
  void PrepareRenderer();

  // PrepareRenderer and SetUpDisplay, without resetting the platform; the
  // display's fault is returned.
  Status SetUp();

  // The driver's band loop: SetUp, then for y0 = 0, 8 max_v, ... below the
  // height, the band's rows copied into the band buffers and the renderer
  // called with y0, up to the first BIOS fault. In the preview the band holds
  // max_v rows of block means. Runs inside RunCaptured (`before_set_up`
  // first); the fault's exit code is returned, else the run's (-1 when
  // nothing ended it).
  int ShowPicture(const TestPicture& picture, BandRenderer render, bool preview = false,
                  const std::function<void()>& before_set_up = {});
};

// The emulated screen.
uint8_t ScreenAt(int x, int y);
void FillScreen(uint8_t index);
int ScreenWidth();
int ScreenHeight();

// The screen's indices of a rectangle, row by row.
std::vector<uint8_t> ScreenRect(int left, int top, int width, int height);

// Error diffusion written out directly: every output line has its own array
// of carried errors, and the pixel (q, line) reads its source at column
// first_column + q / zoom of row line / zoom (half size: the mean of the 2 x 2
// samples at 2q, 2 line; quarter size: of the 4 x 4 at first_column + 4q,
// 4 line). The result is `columns x zoom` (half and quarter size: `columns`)
// indices per line, for `lines` lines.
struct DiffusionSetup {
  int zoom = 1;
  bool half = false;
  bool quarter = false;
  bool grey = false;
  int error_limit = 800;
  bool source_error = false;  // -s1
  int first_column = 0;
  int columns = 0;
  int lines = 0;
};
std::vector<uint8_t> ReferenceDiffusion(const TestPicture& picture, const DiffusionSetup& setup,
                                        const std::vector<Rgb>& palette);

// The first difference between what two bodies of a line kernel left (both
// error rows whole, every index line), or "".
std::string FirstBodyDifference(const ErrorEntry (&a)[2][kErrorRowLength],
                                const ErrorEntry (&b)[2][kErrorRowLength],
                                const std::vector<std::vector<uint8_t>>& indices_a,
                                const std::vector<std::vector<uint8_t>>& indices_b);

// Index lines a little longer than an error row, so that a kernel writing
// past its pixels shows; what no kernel wrote holds kUntouched.
inline constexpr int kIndexLength = kErrorRowLength + 16;
inline constexpr uint8_t kUntouched = 0xEE;

// What two bodies of a line kernel write, body 0 the reference and body 1
// the vector one, from the same start: both error rows, up to
// kRenderLinesMax index lines.
class TwoBodyOutputs {
 public:
  // Both bodies' rows from `make_error` (three values an entry, the first
  // body's rows row by row, copied to the second's), the index lines
  // untouched.
  template <class MakeError>
  void Start(MakeError make_error) {
    for (auto& row : errors_[0]) {
      for (ErrorEntry& entry : row) entry = {make_error(), make_error(), make_error()};
    }
    std::copy(&errors_[0][0][0], &errors_[0][0][0] + 2 * kErrorRowLength, &errors_[1][0][0]);
    for (auto& lines : indices_) {
      lines.assign(kRenderLinesMax, std::vector<uint8_t>(kIndexLength, kUntouched));
    }
  }

  // The rows and index lines of body v.
  ErrorEntry* First(int v) { return errors_[v][0]; }
  ErrorEntry* Second(int v) { return errors_[v][1]; }
  std::vector<uint8_t*> Indices(int v) {
    std::vector<uint8_t*> lines;
    for (auto& line : indices_[v]) lines.push_back(line.data());
    return lines;
  }

  // The first difference between the two bodies' outputs, or "".
  std::string Difference() const {
    return FirstBodyDifference(errors_[0], errors_[1], indices_[0], indices_[1]);
  }

 private:
  ErrorEntry errors_[2][2][kErrorRowLength];  // body, row
  std::vector<std::vector<uint8_t>> indices_[2];
};

// The kernels the product chooses for MIRUKA_KERNELS=word (null: unset),
// in force for one scope; then the choice of the environment again.
class KernelWordInForce {
 public:
  explicit KernelWordInForce(const char* word);
  ~KernelWordInForce();
  KernelWordInForce(const KernelWordInForce&) = delete;
  KernelWordInForce& operator=(const KernelWordInForce&) = delete;
};

// The words of MIRUKA_KERNELS, "reference" first, null (unset) last.
extern const char* const kKernelWords[6];

// Per-test isolation: records of its own, and a screen file of its own that
// does not exist yet.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> screen_file_;
  DisplayStage stage_;
};
