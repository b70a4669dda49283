// The grey kernels: the vector bodies against the reference bodies bit for
// bit, for every Highway target this machine runs, on random input (every
// width up to the error row's length, every line count a call takes, zooms,
// repeated rows, -s0 and the source error, carried values near the 16-bit
// ends so that they wrap), the whole of both error rows and of every index
// line compared; then whole grey pictures through the band renderers with
// every kernel choice, and a BIOS fault inside a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/screen_size.h"
#include "display/render_grey.h"
#include "display/render_kernels.h"
#include "display_render_support.h"
#include "messages.h"
#include "platform/machine/emulated_screen.h"
#include "vector_targets.h"
#include "platform_control.h"

namespace {


// Random samples, error rows and the outputs of one call of each body.
class RandomGroup {
 public:
  explicit RandomGroup(uint32_t seed) : random_(seed) {}

  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  // Carried errors of every size: mostly what diffusion leaves, some near
  // the 16-bit ends so that adding a share wraps, some anywhere.
  int16_t Error() {
    switch (Below(5)) {
      case 0:
        return static_cast<int16_t>(Below(65536) - 32768);
      case 1:
        return static_cast<int16_t>(Below(2) ? 32767 - Below(1300) : -32768 + Below(1300));
      default:
        return static_cast<int16_t>(Below(2551) - 1275);
    }
  }

  // `count` source rows of `length` samples: flat runs of the ends, ramps,
  // the greys next to the level boundaries, noise.
  void FillRows(int count, int length) {
    rows_.assign(static_cast<std::size_t>(count), std::vector<uint8_t>(length));
    for (auto& row : rows_) {
      const int kind = Below(4);
      for (int x = 0; x < length; ++x) {
        int v = Below(256);
        if (kind == 0) v = Below(2) ? 0 : 255;
        if (kind == 1) v = (x * 3 + Below(16)) & 0xFF;
        if (kind == 2) v = std::clamp(17 * Below(16) + 8 + Below(3) - 1, 0, 255);
        row[static_cast<std::size_t>(x)] = static_cast<uint8_t>(v);
      }
    }
  }

  // Both error rows whole, every value random.
  void FillErrors() { outputs_.Start([this] { return Error(); }); }

  const uint8_t* Row(int i) const { return rows_[static_cast<std::size_t>(i)].data(); }

  // The rows and index lines of body v (0 the reference, 1 the vector one).
  ErrorEntry* First(int v) { return outputs_.First(v); }
  ErrorEntry* Second(int v) { return outputs_.Second(v); }
  std::vector<uint8_t*> Indices(int v) { return outputs_.Indices(v); }
  std::string Difference() const { return outputs_.Difference(); }

 private:
  std::mt19937 random_;
  std::vector<std::vector<uint8_t>> rows_;
  TwoBodyOutputs outputs_;
};

// Full size: `columns` source columns, each `zoom` pixels; with `repeat` the
// lines read their rows as a zoomed band does (line j: row (j + phase) / zoom).
std::string FullSizeDifference(uint32_t seed, bool source_error, int count, int columns, int zoom,
                               bool repeat) {
  RandomGroup group(seed);
  group.FillRows(count, columns);
  group.FillErrors();
  const int phase = repeat ? group.Below(zoom) : 0;
  std::vector<const uint8_t*> rows;
  for (int j = 0; j < count; ++j) rows.push_back(group.Row(repeat ? (j + phase) / zoom : j));
  const GreyLinesKernel kernels[2] = {GreyLinesReference, RenderKernelsInForce().grey_lines};
  for (int v = 0; v < 2; ++v) {
    kernels[v](source_error, rows.data(), count, columns, zoom, group.First(v), group.Second(v),
               group.Indices(v).data());
  }
  return group.Difference();
}

std::string HalfSizeDifference(uint32_t seed, bool source_error, int count, int pairs) {
  RandomGroup group(seed);
  group.FillRows(2 * count, 2 * pairs);
  group.FillErrors();
  std::vector<const uint8_t*> upper;
  std::vector<const uint8_t*> lower;
  for (int j = 0; j < count; ++j) {
    upper.push_back(group.Row(2 * j));
    lower.push_back(group.Row(2 * j + 1));
  }
  const GreyHalfLinesKernel kernels[2] = {GreyHalfLinesReference,
                                              RenderKernelsInForce().grey_half_lines};
  for (int v = 0; v < 2; ++v) {
    kernels[v](source_error, upper.data(), lower.data(), count, pairs, group.First(v),
               group.Second(v), group.Indices(v).data());
  }
  return group.Difference();
}

// Widths around the eight-step blocks and the lanes' stagger, and the ends.
const int kWidths[] = {1,  2,  3,   5,   7,   8,   9,   15,  16,   17,   23,   24,  25,
                       31, 32, 33,  47,  63,  64,  65,  127, 200,  559,  560,  561, 1104,
                       1105, 1111, 1112, 1113, 1118, 1119, 1120, 1121};

TEST(GreyLinesKernels, VectorMatchesReferenceAtEveryWidthAndLineCount) {
  ForEachVectorTarget([] {
    uint32_t seed = 1;
    for (bool source_error : {false, true}) {
      // Every width, the line counts taking turns.
      for (int width = 1; width <= kErrorRowLength; ++width) {
        const int count = 1 + (width * 7) % kRenderLinesMax;
        ASSERT_EQ(FullSizeDifference(seed++, source_error, count, width, 1, false), "")
            << "-s" << source_error << ", " << count << " lines of " << width;
      }
      // Every line count at the widths of the table.
      for (int width : kWidths) {
        for (int count = 1; count <= kRenderLinesMax; ++count) {
          ASSERT_EQ(FullSizeDifference(seed++, source_error, count, width, 1, false), "")
              << "-s" << source_error << ", " << count << " lines of " << width;
        }
      }
    }
  });
}

TEST(GreyLinesKernels, VectorMatchesReferenceWhenZoomed) {
  ForEachVectorTarget([] {
    uint32_t seed = 100000;
    for (bool source_error : {false, true}) {
      for (int zoom : {2, 3, 5, 8, 16}) {
        for (int width : kWidths) {
          const int columns = std::max(1, width / zoom);
          for (int count = 1; count <= kRenderLinesMax; count += 3) {
            for (bool repeat : {false, true}) {
              ASSERT_EQ(
                  FullSizeDifference(seed++, source_error, count, columns, zoom, repeat), "")
                  << "-s" << source_error << ", zoom " << zoom << ", " << count << " lines of "
                  << columns << (repeat ? " columns, rows repeated" : " columns");
            }
          }
        }
      }
    }
  });
}

TEST(GreyLinesKernels, VectorMatchesReferenceAtHalfSize) {
  ForEachVectorTarget([] {
    uint32_t seed = 200000;
    for (bool source_error : {false, true}) {
      for (int pairs : kWidths) {
        for (int count = 1; count <= kRenderLinesMax; ++count) {
          ASSERT_EQ(HalfSizeDifference(seed++, source_error, count, pairs), "")
              << "-s" << source_error << ", " << count << " half lines of " << pairs;
        }
      }
    }
  });
}

// Whole grey pictures, the screen of every kernel choice against the
// reference one:
// bands of 8, 16 and 32 rows, heights that end in a short band of an odd
// number of lines, zooms that make a band many groups of lines or taller
// than the screen, half size, the preview, -s, offsets.
struct GreyPictureCase {
  const char* what;
  BandRenderer render;
  int16_t mode;
  int width, height, max_v;
  int16_t zoom, reduction, offset;
};

void PrintTo(const GreyPictureCase& c, std::ostream* os) { *os << c.what; }

class GreyPictures : public RenderTest, public ::testing::WithParamInterface<GreyPictureCase> {};

TEST_P(GreyPictures, EveryKernelChoiceDrawsTheReferenceScreen) {
  const GreyPictureCase& c = GetParam();
  const bool preview = c.render == RenderPreviewBand;
  stage_.SetFrame(c.width, c.height, c.max_v);
  stage_.options.output_mode = c.mode;
  stage_.options.zoom = c.zoom;
  stage_.options.reduction_algorithm = c.reduction;
  stage_.options.left_offset = c.offset;
  std::mt19937 random(static_cast<uint32_t>(c.width * 131 + c.height));
  auto grey = [&](int x, int y) {
    return static_cast<int>((x * 7 + y * 3 + random() % 60) & 0xFF);
  };
  const TestPicture picture = preview ? MakeBlockMeans(c.width, c.height, c.max_v, grey)
                                      : MakeGreyPicture(c.width, c.height, 8 * c.max_v, grey);
  std::vector<uint8_t> reference_screen;
  for (const char* word : kKernelWords) {
    KernelWordInForce in_force(word);
    stage_.renderer.errors = ErrorRows{};
    ASSERT_EQ(stage_.ShowPicture(picture, c.render, preview, [] { FillScreen(9); }), -1);
    if (word == kKernelWords[0]) {
      reference_screen = TheScreen().pixels;
    } else {
      EXPECT_TRUE(TheScreen().pixels == reference_screen) << (word != nullptr ? word : "unset");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GreyPictures,
    ::testing::Values(
        GreyPictureCase{"16-row bands, short last band", RenderGreyBand, 1, 1120, 77, 2, 1, 0, 0},
        GreyPictureCase{"8-row bands, source error", RenderGreyBand, 1, 1117, 45, 1, 1, 1, 0},
        GreyPictureCase{"32-row bands, 9 lines left", RenderGreyBand, 1, 333, 73, 4, 1, 0, 0},
        GreyPictureCase{"zoom 3, offset", RenderGreyBand, 1, 500, 29, 1, 3, 0, 40},
        GreyPictureCase{"zoom 7, bands taller than the screen", RenderGreyBand, 1, 60, 200, 4, 7,
                        1, 0},
        GreyPictureCase{"wider than the screen, offset", RenderGreyBand, 1, 1500, 40, 2, 1, 0,
                        200},
        GreyPictureCase{"half size, odd height", RenderGreyBandHalf, 2, 2241, 51, 2, 1, 0, 0},
        GreyPictureCase{"half size, source error", RenderGreyBandHalf, 2, 203, 67, 4, 1, 2, 0},
        GreyPictureCase{"preview, one row per band", RenderPreviewBand, 8, 1000, 300, 1, 1, 0, 0},
        GreyPictureCase{"preview, zoom 5", RenderPreviewBand, 8, 700, 290, 2, 5, 1, 0},
        GreyPictureCase{"scrolled: taller than the screen", RenderGreyBand, 1, 90, 800, 2, 1, 0,
                        0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A BIOS fault at the first group of a band in the middle of a picture: the
// lines before it are on the screen as diffusion gives them, nothing from
// the failed line on is drawn, with every kernel choice.
int band_to_fail = -1;
int bands_rendered = 0;

void RenderGreyBandFailing(Renderer& renderer, const BandBuffers& bands, int32_t y0) {
  if (bands_rendered++ == band_to_fail) FailNextBiosCall(0x92, 0x86, 0x21, 3, 0x8001);
  RenderGreyBand(renderer, bands, y0);
}

using GreyFault = RenderTest;

TEST_F(GreyFault, NoLineIsDrawnAfterTheFailedOne) {
  const int width = 61;
  const int height = 80;
  for (int max_v : {1, 2}) {
    for (int zoom : {1, 3}) {
      const int band_lines = 8 * max_v * zoom;
      const int failed_band = 2;
      for (const char* word : kKernelWords) {
        KernelWordInForce in_force(word);
        stage_.Reset();
        stage_.SetFrame(width, height, max_v);
        stage_.options.output_mode = 1;
        stage_.options.zoom = static_cast<int16_t>(zoom);
        stage_.options.clear_condition = 0;
        const TestPicture picture =
            MakeGreyPicture(width, height, 8 * max_v, [](int x, int y) { return (x * 5 + y * 11) & 0xFF; });
        band_to_fail = failed_band;
        bands_rendered = 0;
        ASSERT_EQ(stage_.ShowPicture(picture, RenderGreyBandFailing, false,
                                     [] { FillScreen(9); }),
                  4);
        band_to_fail = -1;
        ASSERT_TRUE(stage_.display.fault);
        EXPECT_EQ(stage_.display.fault->text, fault_text::kDrawPixelError.text);
        DiffusionSetup setup;
        setup.grey = true;
        setup.zoom = zoom;
        setup.columns = width;
        setup.lines = height * zoom;
        std::vector<Rgb> ramp;
        for (int i = 0; i < 16; ++i) ramp.push_back({17 * i, 17 * i, 17 * i});
        const std::vector<uint8_t> diffused = ReferenceDiffusion(picture, setup, ramp);
        const int left = stage_.renderer.display_left;
        const int pixels = width * zoom;
        for (int y = 0; y < band_lines * (failed_band + 1); ++y) {
          for (int x = 0; x < pixels; ++x) {
            const int expected =
                y < band_lines * failed_band ? diffused[static_cast<std::size_t>(y) * pixels + x]
                                             : 9;
            ASSERT_EQ(ScreenAt(left + x, y), expected)
                << (word != nullptr ? word : "unset") << ", max_v " << max_v << ", zoom " << zoom << ", at " << x
                << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
