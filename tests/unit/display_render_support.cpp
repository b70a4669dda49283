/*
 * Builds small test pictures, shows them through display set-up and a band renderer on the
 * emulated screen, and works out separately which indices error diffusion should give. A test sets
 * the frame, palette and options of a DisplayStage; ShowPicture then feeds the picture to the
 * renderer in bands, and ScreenAt or ScreenRect reads back the pixels to hold against
 * ReferenceDiffusion. The screen is reached through TheScreen() and is not one of the stage's
 * records. The remaining helpers put a kernel choice in force for a scope and compare what two
 * kernel bodies wrote.
 */
#include "display_render_support.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "decode/band_buffer.h"
#include "display/setup.h"
#include "driver/command_line.h"
#include "driver/kernel_choice.h"
#include "palette/inverse_map.h"
#include "platform/machine/emulated_screen.h"

namespace {

// For value >= 0 and unit > 0; RoundUp(100, 16) is 115 / 16 * 16 = 112.
int RoundUp(int value, int unit) { return (value + unit - 1) / unit * unit; }

TestPicture EmptyPicture(int width, int height, int rows, int stride) {
  TestPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rows = rows;
  picture.stride = stride;
  for (auto& plane : picture.planes) plane.assign(static_cast<std::size_t>(rows) * stride, 0);
  return picture;
}

// The palette entry nearest to the grid colour of (r, g, b) >> 4, by the
// weighted distance 3 : 6 : 1, ties to the lower index.
int NearestEntry(int r, int g, int b, const std::vector<Rgb>& palette) {
  // Dropping the low four bits and multiplying by 17 spreads the 16 levels over 0 to 255: 0x7F
  // becomes 7, then 119.
  const int gr = 17 * (r >> 4);
  const int gg = 17 * (g >> 4);
  const int gb = 17 * (b >> 4);
  int best = 0;
  long best_distance = -1;
  for (int e = 0; e < static_cast<int>(palette.size()); ++e) {
    const long dr = palette[e].r - gr;
    const long dg = palette[e].g - gg;
    const long db = palette[e].b - gb;
    const long distance = 3 * dr * dr + 6 * dg * dg + db * db;
    // A negative best_distance means no entry has been measured yet. The strict comparison is what
    // gives ties to the lower index.
    if (best_distance < 0 || distance < best_distance) {
      best = e;
      best_distance = distance;
    }
  }
  return best;
}

Rgb SourceOf(const TestPicture& picture, const DiffusionSetup& setup, int q, int line) {
  // Quarter is tested before half, and both ignore zoom. The means drop their fraction, so samples
  // 1, 2, 2, 2 give 7 / 4 = 1.
  if (setup.quarter) {
    int sums[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
          sums[p] += picture.at(p, setup.first_column + 4 * q + dx, 4 * line + dy);
        }
      }
      sums[p] /= 16;
    }
    return {sums[0], sums[1], sums[2]};
  }
  if (setup.half) {
    const int x = setup.first_column + 2 * q;
    const int y = 2 * line;
    int sums[3];
    for (int p = 0; p < 3; ++p) {
      sums[p] = (picture.at(p, x, y) + picture.at(p, x + 1, y) + picture.at(p, x, y + 1) +
                 picture.at(p, x + 1, y + 1)) /
                4;
    }
    return {sums[0], sums[1], sums[2]};
  }
  const int x = setup.first_column + q / setup.zoom;
  const int y = line / setup.zoom;
  return {picture.at(0, x, y), picture.at(1, x, y), picture.at(2, x, y)};
}

// Plain division rounds towards zero, so negative values are handled apart to round down: -1 gives
// -1, -8 gives -1 and -9 gives -2.
int FloorDiv8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

}  // namespace

TestPicture MakePicture(int width, int height, int band_rows,
                        const std::function<Rgb(int x, int y)>& color) {
  TestPicture picture = EmptyPicture(width, height, RoundUp(height, band_rows), RoundUp(width, 8));
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.stride; ++x) {
      const Rgb c = color(x, y);
      picture.at(0, x, y) = static_cast<uint8_t>(c.r);
      picture.at(1, x, y) = static_cast<uint8_t>(c.g);
      picture.at(2, x, y) = static_cast<uint8_t>(c.b);
    }
  }
  return picture;
}

TestPicture MakeGreyPicture(int width, int height, int band_rows,
                            const std::function<int(int x, int y)>& grey) {
  return MakePicture(width, height, band_rows, [&](int x, int y) {
    const int v = grey(x, y);
    return Rgb{v, v, v};
  });
}

TestPicture MakeBlockMeans(int width, int height, int max_v,
                           const std::function<int(int block_x, int block_y)>& grey) {
  const int block_columns = (width + 7) / 8;
  const int block_rows = (height + 7) / 8;
  // Rows and stride count blocks here, while width and height stay in pixels. A 100 x 100 picture
  // with max_v 2 has 13 x 13 blocks, held as 14 rows of 16.
  TestPicture picture =
      EmptyPicture(width, height, RoundUp(block_rows, max_v), RoundUp(block_columns, 8));
  for (int y = 0; y < picture.rows; ++y) {
    // Only plane 0 carries the means; planes 1 and 2 keep the zeros from EmptyPicture.
    for (int x = 0; x < picture.stride; ++x) picture.at(0, x, y) = static_cast<uint8_t>(grey(x, y));
  }
  return picture;
}

void DisplayStage::Reset() {
  display = Display{};
  options = DefaultOptions();
  settings = RunSettings{};
  map = InverseColorMap{};
  renderer = Renderer{};
  max_v = 1;
  // Must come last: the fresh Renderer above has lost its links to the records, and this sets them
  // again.
  PrepareRenderer();
}

// Call it after Reset, which replaces the renderer and puts max_v back to 1. ShowPicture takes its
// band height from this max_v, not from the picture.
void DisplayStage::SetFrame(int width, int height, int frame_max_v) {
  renderer.picture.width = width;
  renderer.picture.height = height;
  max_v = frame_max_v;
}

void DisplayStage::SetPalette(const std::vector<Rgb>& entries) {
  // Entries past the sixteenth are ignored. The inverse map is not rebuilt here; the next
  // PrepareRenderer does that.
  for (int i = 0; i < 16; ++i) {
    const Rgb c = i < static_cast<int>(entries.size()) ? entries[i] : Rgb{0, 0, 0};
    settings.palette.entries[i][0] = static_cast<uint8_t>(c.r);
    settings.palette.entries[i][1] = static_cast<uint8_t>(c.g);
    settings.palette.entries[i][2] = static_cast<uint8_t>(c.b);
  }
}

void DisplayStage::PrepareRenderer() {
  settings.output_mode = options.output_mode;
  renderer.display = &display;
  renderer.options = &options;
  renderer.palette = &settings.palette;
  renderer.map = &map;
  renderer.output_mode = settings.output_mode;
  // In the grey modes the map keeps whatever it held before.
  if (!IsGreyMode(renderer.output_mode)) BuildInverseColorMap(settings.palette, map);
}

Status DisplayStage::SetUp() {
  PrepareRenderer();
  SetUpDisplay(renderer, settings);
  return display.fault;
}

// The picture must be made for the same max_v: MakePicture with band_rows = 8 * max_v, or
// MakeBlockMeans with max_v for the preview. Otherwise the last band may copy rows the planes do
// not have.
int DisplayStage::ShowPicture(const TestPicture& picture, BandRenderer render, bool preview,
                              const std::function<void()>& before_set_up) {
  // Rows copied per band differ from image rows covered per band. With max_v 2, a preview band
  // copies 2 rows of means but still moves y0 on by 16.
  const int band_rows = preview ? max_v : 8 * max_v;
  const int image_rows_per_band = 8 * max_v;
  BandBuffers bands;
  bands.layout.max_h = 1;
  bands.layout.max_v = max_v;
  bands.layout.mcu_width = 8;
  bands.layout.rows = 8 * max_v;
  bands.layout.stride = picture.stride;
  bands.layout.width = picture.width;
  bands.layout.height = picture.height;
  bands.plane_count = 3;
  std::vector<uint8_t> planes[3];
  for (int p = 0; p < 3; ++p) {
    // One band's storage, reused for each band; it lives outside the lambda so that the row
    // pointers stay valid throughout the run.
    planes[p].assign(static_cast<std::size_t>(picture.stride) * 8 * max_v, 0);
    bands.planes[p].plane = planes[p].data();
    for (int r = 0; r < 8 * max_v; ++r) {
      bands.planes[p].rows[r] = planes[p].data() + static_cast<std::size_t>(r) * picture.stride;
    }
  }
  const ViewerRun run = RunCaptured([&] {
    // Runs before SetUp, so options or palette entries changed here still reach the renderer and
    // the inverse map.
    if (before_set_up) before_set_up();
    if (SetUp()) return;
    // A height of 100 with max_v 2 gives 7 bands, y0 = 0 to 96; the last one also holds rows past
    // the picture's edge.
    for (int band = 0; band * image_rows_per_band < picture.height; ++band) {
      for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < band_rows; ++r) {
          const int y = band * band_rows + r;
          std::copy_n(&picture.planes[p][static_cast<std::size_t>(y) * picture.stride],
                      picture.stride, bands.planes[p].rows[r]);
        }
      }
      render(renderer, bands, band * image_rows_per_band);
      if (display.fault) return;
    }
  });
  return display.fault ? ToInt(display.fault->code) : run.exit_code;
}

// Pixels lie line by line, so x and y must be on the screen: an x equal to the width would read
// the next line.
uint8_t ScreenAt(int x, int y) {
  const EmulatedScreen& screen = TheScreen();
  return screen.pixels[static_cast<std::size_t>(y) * screen.width + x];
}

void FillScreen(uint8_t index) {
  std::fill(TheScreen().pixels.begin(), TheScreen().pixels.end(), index);
}

int ScreenWidth() { return TheScreen().width; }
int ScreenHeight() { return TheScreen().height; }

std::vector<uint8_t> ScreenRect(int left, int top, int width, int height) {
  std::vector<uint8_t> rect;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) rect.push_back(ScreenAt(x, y));
  }
  return rect;
}

// Pixels are visited left to right, top to bottom, so each has received its shares from the left,
// above and above left before it is read. The palette is not used in grey.
std::vector<uint8_t> ReferenceDiffusion(const TestPicture& picture, const DiffusionSetup& setup,
                                        const std::vector<Rgb>& palette) {
  // Half and quarter size give one index per column, whatever the zoom.
  const int pixels = setup.half || setup.quarter ? setup.columns : setup.columns * setup.zoom;
  // errors[line][q][gun], eight times the error; one spare column and line.
  std::vector<std::vector<Rgb>> errors(setup.lines + 1, std::vector<Rgb>(pixels + 1, Rgb{0, 0, 0}));
  std::vector<uint8_t> shown;
  for (int line = 0; line < setup.lines; ++line) {
    for (int q = 0; q < pixels; ++q) {
      const Rgb source = SourceOf(picture, setup, q, line);
      const Rgb carried = errors[line][q];
      Rgb adjusted = source;
      int d[3];
      if (setup.grey) {
        const int g = std::clamp(source.r + FloorDiv8(carried.r), 0, 255);
        // Rounds to the nearest of 16 levels 17 apart: 100 gives 108 / 17 = 6, shown as 102, an
        // error of -2; 255 gives 15.
        const int level = (g + 8) / 17;
        shown.push_back(static_cast<uint8_t>(level));
        d[0] = (setup.source_error ? source.r : g) - 17 * level;
        d[1] = d[2] = 0;
      } else {
        const int limit = setup.error_limit;
        // If one gun's carried error exceeds the limit, the correction is dropped for all three
        // and the source is used as it is. The limit is in eighths, so 800 means 100 levels.
        if (std::abs(carried.r) <= limit && std::abs(carried.g) <= limit &&
            std::abs(carried.b) <= limit) {
          adjusted = {std::clamp(source.r + FloorDiv8(carried.r), 0, 255),
                      std::clamp(source.g + FloorDiv8(carried.g), 0, 255),
                      std::clamp(source.b + FloorDiv8(carried.b), 0, 255)};
        }
        const int entry = NearestEntry(adjusted.r, adjusted.g, adjusted.b, palette);
        shown.push_back(static_cast<uint8_t>(entry));
        // Measured from the source, the error leaves out what was carried in; measured from the
        // adjusted colour, it passes that on too.
        const Rgb base = setup.source_error ? source : adjusted;
        d[0] = base.r - palette[entry].r;
        d[1] = base.g - palette[entry].g;
        d[2] = base.b - palette[entry].b;
      }
      // The shares are 3, 3 and 2 eighths, stored undivided so nothing is lost until FloorDiv8
      // reads them: an error of 10 adds 30, 30 and 20. Shares landing in the spare column or line
      // are never read.
      int* right[3] = {&errors[line][q + 1].r, &errors[line][q + 1].g, &errors[line][q + 1].b};
      int* below[3] = {&errors[line + 1][q].r, &errors[line + 1][q].g, &errors[line + 1][q].b};
      int* below_right[3] = {&errors[line + 1][q + 1].r, &errors[line + 1][q + 1].g,
                             &errors[line + 1][q + 1].b};
      for (int k = 0; k < 3; ++k) {
        *right[k] += 3 * d[k];
        *below[k] += 3 * d[k];
        *below_right[k] += 2 * d[k];
      }
    }
  }
  return shown;
}

void RenderTest::SetUp() {
  dir_ = std::make_unique<TempDir>();
  // The folder must exist first, since the variable's value is a path inside it.
  screen_file_ = std::make_unique<ScopedEnv>("MIRUKA_SCREEN", dir_->File("screen.png"));
  stage_.Reset();
}

void RenderTest::TearDown() {
  // Released in the reverse order of SetUp, so the variable does not outlive the folder it points
  // into.
  screen_file_.reset();
  dir_.reset();
}

KernelWordInForce::KernelWordInForce(const char* word) {
  PutKernelChoiceInForce(KernelChoiceNamed(word));
}

KernelWordInForce::~KernelWordInForce() {
  // Reads the environment afresh instead of restoring the earlier choice, so these scopes do not
  // nest: when an inner one ends, the outer one's word is no longer in force.
  PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
}

// The last element is null, so a test must check for it before printing the word.
const char* const kKernelWords[6] = {"reference", "sse2", "sse4", "avx2", "avx3", nullptr};

std::string FirstBodyDifference(const ErrorEntry (&a)[2][kErrorRowLength],
                                const ErrorEntry (&b)[2][kErrorRowLength],
                                const std::vector<std::vector<uint8_t>>& indices_a,
                                const std::vector<std::vector<uint8_t>>& indices_b) {
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < kErrorRowLength; ++q) {
      const ErrorEntry& x = a[r][q];
      const ErrorEntry& y = b[r][q];
      // Whole rows are compared, including entries past the pixels drawn, so a stray write by one
      // body shows up.
      if (x.r != y.r || x.g != y.g || x.b != y.b) {
        return "row " + std::to_string(r) + " entry " + std::to_string(q) + ": " +
               std::to_string(x.r) + " reference, " + std::to_string(y.r) + " vector";
      }
    }
  }
  // Reached only when both error rows agree. indices_b must have at least as many lines as
  // indices_a.
  for (std::size_t j = 0; j < indices_a.size(); ++j) {
    if (indices_a[j] != indices_b[j]) return "indices of line " + std::to_string(j);
  }
  return "";
}
