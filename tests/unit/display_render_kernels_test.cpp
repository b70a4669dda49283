// The renderers' vector kernels against their reference bodies, bit for
// bit, for every Highway target this machine runs: random lines and error
// rows (carried values that wrap on 16 bits and exceed any limit), random
// maps and palettes, every width the error rows hold, every line count a
// call takes, zooms with the rows repeated as a zoomed band repeats them,
// half size, the error limits from negative to past 32767, -s0 and the
// source error; the whole of both rows and of every index line compared.
// Then the plane packer, the drawing of a line of indices against the pixel
// group one pixel at a time, and whole pictures drawn with every kernel
// choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/color_table.h"
#include "common/screen_size.h"
#include "display/pixel_group.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/render_kernels.h"
#include "display/render_quarter.h"
#include "display_render_support.h"
#include "platform/machine/emulated_screen.h"
#include "vector_targets.h"

namespace {


// Random samples of three planes, random map and palette, both error rows
// random, and the outputs of the reference (0) and the vector body (1).
class RandomColorGroup {
 public:
  explicit RandomColorGroup(uint32_t seed) : random_(seed) {
    for (uint8_t& cell : map_) cell = static_cast<uint8_t>(Below(256));
    for (auto& entry : palette_) {
      for (uint8_t& gun : entry) gun = static_cast<uint8_t>(Below(256));
    }
    BuildEntryColors(map_, palette_, entries_);
  }

  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  // Carried errors of every size: mostly small ones, as diffusion leaves
  // them, some near the 16-bit ends so that adding a share wraps.
  int16_t Error() {
    switch (Below(4)) {
      case 0:
        return static_cast<int16_t>(Below(65536) - 32768);
      case 1:
        return static_cast<int16_t>(Below(2) ? 32767 - Below(1300) : -32768 + Below(1300));
      default:
        return static_cast<int16_t>(Below(2551) - 1275);
    }
  }

  // `count` source rows of `length` samples per plane: flat runs of the
  // ends, ramps, noise.
  void FillRows(int count, int length) {
    for (auto& plane : planes_) {
      plane.assign(static_cast<std::size_t>(count), std::vector<uint8_t>(length));
      for (auto& row : plane) {
        const int kind = Below(3);
        for (int x = 0; x < length; ++x) {
          row[static_cast<std::size_t>(x)] = static_cast<uint8_t>(
              kind == 0 ? (Below(2) ? 0 : 255) : kind == 1 ? (x * 3 + Below(16)) & 0xFF
                                                           : Below(256));
        }
      }
    }
    outputs_.Start([this] { return Error(); });
  }

  ColorReduction Reduction(int limit, bool source_error) const {
    return {map_, palette_, entries_, limit, source_error};
  }
  ColorRows Row(int i) const {
    const auto at = static_cast<std::size_t>(i);
    return {planes_[0][at].data(), planes_[1][at].data(), planes_[2][at].data()};
  }
  ErrorEntry* First(int v) { return outputs_.First(v); }
  ErrorEntry* Second(int v) { return outputs_.Second(v); }
  std::vector<uint8_t*> Indices(int v) { return outputs_.Indices(v); }
  std::string Difference() const { return outputs_.Difference(); }

 private:
  std::mt19937 random_;
  uint8_t map_[kColorTableSize];
  uint8_t palette_[16][3];
  uint64_t entries_[kColorTableSize];
  std::vector<std::vector<uint8_t>> planes_[3];
  TwoBodyOutputs outputs_;
};

struct ColorCall {
  int limit;
  bool source_error;
  int count;
};

// Full size: `columns` source columns, each `zoom` pixels; with `repeat` the
// lines read their rows as a zoomed band does (line j: row (j + phase) / zoom).
std::string FullSizeDifference(uint32_t seed, const ColorCall& call, int columns, int zoom,
                               bool repeat) {
  RandomColorGroup group(seed);
  group.FillRows(call.count, columns);
  const int phase = repeat ? group.Below(zoom) : 0;
  std::vector<ColorRows> rows;
  for (int j = 0; j < call.count; ++j) rows.push_back(group.Row(repeat ? (j + phase) / zoom : j));
  const ColorReduction reduction = group.Reduction(call.limit, call.source_error);
  const ColorLinesKernel bodies[2] = {ColorLinesReference, RenderKernelsInForce().color_lines};
  for (int v = 0; v < 2; ++v) {
    bodies[v](reduction, rows.data(), call.count, columns, zoom, group.First(v), group.Second(v),
              group.Indices(v).data());
  }
  return group.Difference();
}

std::string HalfSizeDifference(uint32_t seed, const ColorCall& call, int pairs) {
  RandomColorGroup group(seed);
  group.FillRows(2 * call.count, 2 * pairs);
  std::vector<ColorRows> upper;
  std::vector<ColorRows> lower;
  for (int j = 0; j < call.count; ++j) {
    upper.push_back(group.Row(2 * j));
    lower.push_back(group.Row(2 * j + 1));
  }
  const ColorReduction reduction = group.Reduction(call.limit, call.source_error);
  const ColorHalfLinesKernel bodies[2] = {ColorHalfLinesReference, ColorHalfLinesVector};
  for (int v = 0; v < 2; ++v) {
    bodies[v](reduction, upper.data(), lower.data(), call.count, pairs, group.First(v),
              group.Second(v), group.Indices(v).data());
  }
  return group.Difference();
}

std::string Describe(const ColorCall& call) {
  return "-e" + std::to_string(call.limit) + " -s" + std::to_string(call.source_error) + ", " +
         std::to_string(call.count) + " lines";
}

const int kLimits[] = {0, 1, 7, 800, 2040, 30000, 32767, 32768, 100000, -1, -32768};
// Widths around the vector lengths, the lanes' stagger, and the ends.
const int kWidths[] = {1,  2,  3,   5,   7,   8,   9,   15,  16,   17,   23,   24,  25,
                       31, 32, 33,  47,  63,  64,  65,  127, 200,  559,  560,  561, 1104,
                       1105, 1111, 1112, 1113, 1118, 1119, 1120};

TEST(ColorLinesKernels, VectorMatchesReferenceAtEveryWidthAndLineCount) {
  ForEachVectorTarget([] {
    uint32_t seed = 1;
    // Every width, the line counts, limits and -s settings taking turns.
    for (int width = 1; width < kErrorRowLength; ++width) {
      const ColorCall call{kLimits[width % std::size(kLimits)], (width / 11) % 2 != 0,
                           1 + (width * 7) % kRenderLinesMax};
      ASSERT_EQ(FullSizeDifference(seed++, call, width, 1, false), "")
          << Describe(call) << " of " << width;
    }
    // Every line count at the widths of the table, every limit.
    for (int width : kWidths) {
      for (int count = 1; count <= kRenderLinesMax; ++count) {
        const ColorCall call{kLimits[(width + count) % std::size(kLimits)], count % 2 != 0,
                             count};
        ASSERT_EQ(FullSizeDifference(seed++, call, width, 1, false), "")
            << Describe(call) << " of " << width;
      }
    }
  });
}

TEST(ColorLinesKernels, VectorMatchesReferenceWhenZoomed) {
  ForEachVectorTarget([] {
    uint32_t seed = 100000;
    for (int zoom : {2, 3, 5, 8, 16}) {
      for (int width : kWidths) {
        const int columns = std::max(1, width / zoom);
        for (int count = 1; count <= kRenderLinesMax; count += 3) {
          for (bool repeat : {false, true}) {
            const ColorCall call{kLimits[(width + count) % std::size(kLimits)],
                                 (count + zoom) % 2 != 0, count};
            ASSERT_EQ(FullSizeDifference(seed++, call, columns, zoom, repeat), "")
                << Describe(call) << ", zoom " << zoom << ", " << columns
                << (repeat ? " columns, rows repeated" : " columns");
          }
        }
      }
    }
  });
}

TEST(ColorLinesKernels, VectorMatchesReferenceAtHalfSize) {
  ForEachVectorTarget([] {
    uint32_t seed = 200000;
    for (int pairs : kWidths) {
      if (pairs > kLargeScreen.width) continue;
      for (int count = 1; count <= kRenderLinesMax; ++count) {
        for (bool source_error : {false, true}) {
          const ColorCall call{kLimits[(pairs + count) % std::size(kLimits)], source_error,
                               count};
          ASSERT_EQ(HalfSizeDifference(seed++, call, pairs), "")
              << Describe(call) << " of " << pairs << " pairs";
        }
      }
    }
  });
}

// The limit test at its edges: a line's first pixel carries exactly the
// value of current[0], here zero on two guns and on the third each value
// around -E, E and the ends of 16 bits, against limits from 0 to past 32767.
TEST(ColorLinesKernels, VectorTestsTheLimitAsTheReference) {
  ForEachVectorTarget([] {
    for (int limit : {0, 1, 800, 2040, 32766, 32767, 32768, 40000}) {
      std::vector<int> values = {-32768, -32767, 32766, 32767, 0, 1, -1, 7, -8, -9};
      for (int edge : {-limit - 1, -limit, -limit + 1, limit - 1, limit, limit + 1}) {
        if (edge >= -32768 && edge <= 32767) values.push_back(edge);
      }
      for (bool source_error : {false, true}) {
        for (int value : values) {
          for (int gun = 0; gun < 3; ++gun) {
            RandomColorGroup group(static_cast<uint32_t>(9000 + value + gun));
            group.FillRows(2, 4);
            for (int v = 0; v < 2; ++v) {
              ErrorEntry& first = group.First(v)[0];
              first = {0, 0, 0};
              (gun == 0 ? first.r : gun == 1 ? first.g : first.b) = static_cast<int16_t>(value);
            }
            const ColorRows rows[2] = {group.Row(0), group.Row(1)};
            const ColorReduction reduction = group.Reduction(limit, source_error);
            ColorLinesReference(reduction, rows, 2, 4, 1, group.First(0), group.Second(0),
                                group.Indices(0).data());
            RenderKernelsInForce().color_lines(reduction, rows, 2, 4, 1, group.First(1),
                                               group.Second(1), group.Indices(1).data());
            ASSERT_EQ(group.Difference(), "") << "-e" << limit << " -s" << source_error
                                              << " carried " << value << " on gun " << gun;
          }
        }
      }
    }
  });
}

TEST(RenderKernels, EntryColorsHoldTheEntryAndItsColour) {
  std::mt19937 random(3000);
  uint8_t map[kColorTableSize];
  uint8_t palette[16][3];
  uint64_t entries[kColorTableSize];
  for (uint8_t& cell : map) cell = static_cast<uint8_t>(random());
  for (auto& entry : palette) {
    for (uint8_t& gun : entry) gun = static_cast<uint8_t>(random());
  }
  BuildEntryColors(map, palette, entries);
  for (int i = 0; i < kColorTableSize; ++i) {
    const uint64_t entry = map[i] & 15u;
    ASSERT_EQ(entries[i] & 0xFFFF, palette[entry][0]) << i;
    ASSERT_EQ((entries[i] >> 16) & 0xFFFF, palette[entry][1]) << i;
    ASSERT_EQ((entries[i] >> 32) & 0xFFFF, palette[entry][2]) << i;
    ASSERT_EQ(entries[i] >> 48, entry) << i;
  }
}

// The packer's vector body against the reference on every group count a
// line takes, random indices with their high bits set too.
TEST(GroupPacker, VectorMatchesReference) {
  ForEachVectorTarget([] {
    std::mt19937 random(77);
    std::vector<uint8_t> indices(kErrorRowLength + 8);
    for (int groups = 0; groups <= kErrorRowLength / 8; ++groups) {
      for (uint8_t& index : indices) index = static_cast<uint8_t>(random());
      std::vector<uint32_t> reference(static_cast<std::size_t>(groups) + 1, 0xDEADBEEF);
      std::vector<uint32_t> vector = reference;
      PackGroupsReference(indices.data(), groups, reference.data());
      RenderKernelsInForce().pack_groups(indices.data(), groups, vector.data());
      ASSERT_EQ(vector, reference) << groups << " groups";
    }
  });
}

using IndexLineDrawing = RenderTest;

// DrawIndexLine against StartGroupLine / AddPixel / FinishGroupLine: every
// line length (the partly filled last group), lines that start near or past
// the right edge (the group slid left over its neighbour), left of the
// screen and on lines off it.
TEST_F(IndexLineDrawing, DrawsWhatThePixelGroupDrawsPixelByPixel) {
  struct Place {
    int left, y;
  };
  const Place places[] = {{0, 0},    {3, 5},     {558, 9},   {1100, 10}, {1113, 11},
                          {1117, 12}, {1119, 13}, {1120, 14}, {-5, 15},   {0, 749},
                          {0, 750},  {4, -1}};
  const int counts[] = {0, 1, 5, 7, 8, 9, 15, 16, 17, 100, 1117, 1120};
  std::mt19937 random(4000);
  std::vector<uint8_t> indices(1128);
  RunCaptured([&] {
    ASSERT_FALSE(stage_.SetUp());
    for (const Place& place : places) {
      for (int count : counts) {
        for (uint8_t& index : indices) index = static_cast<uint8_t>(random() % 16);
        FillScreen(9);
        PixelGroup group;
        StartGroupLine(group, stage_.display, place.left, place.y);
        for (int q = 0; q < count; ++q) AddPixel(group, indices[q]);
        FinishGroupLine(group);
        const std::vector<uint8_t> by_pixel = TheScreen().pixels;
        FillScreen(9);
        DrawIndexLine(stage_.display, place.left, place.y, indices.data(), count);
        ASSERT_TRUE(TheScreen().pixels == by_pixel)
            << "left " << place.left << " line " << place.y << " count " << count;
      }
    }
    ASSERT_FALSE(stage_.display.fault);
  });
}

// Whole pictures of several bands, through the band functions, the same on
// the screen with every choice MIRUKA_KERNELS makes: zooms, half and quarter
// size, grey, -e, -s, widths that end in a partly filled group at the right
// edge, offsets.
struct PictureCase {
  int width, height, max_v;
  int16_t mode;  // -m0, -m1, -m2, -m4; 3: -m2 on a greyscale frame, 5: -m4 on one
  int16_t zoom, error_limit, reduction, offset;
};

class VariantPictures : public RenderTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(VariantPictures, EveryKernelChoiceDrawsTheReferenceScreen) {
  const PictureCase& c = GetParam();
  stage_.SetFrame(c.width, c.height, c.max_v);
  std::mt19937 random(static_cast<uint32_t>(c.width * 31 + c.height));
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                       static_cast<int>(random() % 256)});
  }
  stage_.SetPalette(palette);
  stage_.options.output_mode = c.mode == 3 ? kModeHalf : c.mode == 5 ? kModeQuarter : c.mode;
  stage_.options.zoom = c.zoom;
  stage_.options.error_limit = c.error_limit;
  stage_.options.reduction_algorithm = c.reduction;
  stage_.options.left_offset = c.offset;
  const TestPicture picture = MakePicture(c.width, c.height, 8 * c.max_v, [&](int x, int y) {
    return Rgb{static_cast<int>((x * 5 + y + random() % 40) & 0xFF),
               static_cast<int>((y * 3 + random() % 90) & 0xFF), static_cast<int>(random() % 256)};
  });
  const BandRenderer render = c.mode == 2   ? RenderColorBandHalf
                              : c.mode == 1 ? RenderGreyBand
                              : c.mode == 3 ? RenderGreyBandHalf
                              : c.mode == 4 ? RenderColorBandQuarter
                              : c.mode == 5 ? RenderGreyBandQuarter
                                            : RenderColorBand;
  std::vector<uint8_t> reference_screen;
  for (const char* word : kKernelWords) {
    KernelWordInForce in_force(word);
    stage_.renderer.errors = ErrorRows{};
    ASSERT_EQ(stage_.ShowPicture(picture, render, false, [] { FillScreen(9); }), -1);
    if (word == kKernelWords[0]) {
      reference_screen = TheScreen().pixels;
    } else {
      EXPECT_TRUE(TheScreen().pixels == reference_screen) << (word != nullptr ? word : "unset");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariantPictures,
    ::testing::Values(PictureCase{1117, 40, 2, 0, 1, 800, 0, 0},
                      PictureCase{1125, 24, 1, 0, 1, 800, 1, 3},
                      PictureCase{375, 30, 2, 0, 3, 0, 0, 0},
                      PictureCase{141, 17, 1, 0, 8, 2040, 2, 0},
                      PictureCase{2239, 33, 2, 2, 1, 800, 0, 0},
                      PictureCase{99, 51, 4, 2, 1, 150, 1, 0},
                      PictureCase{1119, 20, 1, 1, 1, 800, 1, 0},
                      PictureCase{77, 26, 1, 1, 5, 800, 0, 0},
                      PictureCase{203, 40, 2, 3, 1, 800, 1, 0},
                      PictureCase{64, 19, 1, 0, 1, 800, 0, 0},
                      PictureCase{64, 25, 1, 2, 1, 800, 0, 0},
                      PictureCase{300, 800, 2, 0, 1, 800, 0, 0},
                      PictureCase{120, 1700, 4, 2, 1, 400, 1, 0},
                      PictureCase{4483, 40, 2, 4, 1, 800, 0, -1},
                      PictureCase{4480, 33, 1, 4, 3, 150, 1, 0},
                      PictureCase{203, 70, 4, 4, 1, 0, 0, 0},
                      PictureCase{4600, 24, 1, 5, 1, 800, 0, 37},
                      PictureCase{99, 51, 2, 5, 1, 800, 2, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
