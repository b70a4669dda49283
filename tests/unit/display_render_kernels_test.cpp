// The renderers' fast kernels against their plain twins, bit for bit, on
// random lines: random levels and error rows (carried values that wrap on 16
// bits and exceed any limit), random maps and palettes, every zoom, the error
// limits 0, 800, large and negative, -s0 and the source error, odd widths.
// Then the drawing of a line of indices against the pixel group one pixel at
// a time, and whole pictures drawn with either variant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/color_table.h"
#include "display/pixel_group.h"
#include "display/render_color.h"
#include "display/render_grey.h"
#include "display/render_kernels.h"
#include "display_render_support.h"
#include "platform/machine/emulated_screen.h"

namespace {

// The lookup result is dereferenced directly, so both names have to be known on every platform
// these tests are built for.
const RenderKernels& Plain() { return *RenderKernelsNamed("plain"); }
const RenderKernels& Fast() { return *RenderKernelsNamed("fast"); }

// Every variant but the plain one.
std::span<const RenderKernels> FasterVariants() { return SupportedRenderKernels().subspan(1); }

// A line's worth of random inputs and two copies of a random next row.
struct RandomLine {
  // Every random value of a line comes from this one generator, so a seed reproduces a failure
  // only while the order of the calls stays the same.
  std::mt19937 random;
  std::vector<uint8_t> samples[6];  // r, g, b of the upper row, then of the lower
  std::vector<ErrorEntry> current;
  // Kernels add to what the next row already holds, so the plain and the fast run need separate
  // copies with equal contents.
  std::vector<ErrorEntry> next_plain;
  std::vector<ErrorEntry> next_fast;
  std::vector<uint8_t> indices_plain;
  std::vector<uint8_t> indices_fast;

  explicit RandomLine(uint32_t seed) : random(seed) {}

  // Gives 0 to bound - 1; bound must be at least 1.
  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

  // Carried errors of every size: mostly small ones, as diffusion leaves
  // them, some near the 16-bit ends so that adding a share wraps.
  int16_t Error() {
    // One entry in four covers the whole 16-bit range, one in four lies within 1200 of either end,
    // and the other half lies between -1200 and 1200.
    switch (Below(4)) {
      case 0:
        return static_cast<int16_t>(Below(65536) - 32768);
      case 1:
        return static_cast<int16_t>(Below(2) ? 32767 - Below(1200) : -32768 + Below(1200));
      default:
        return static_cast<int16_t>(Below(2401) - 1200);
    }
  }

  // samples_per_row counts input samples and pixels counts output pixels; they differ with zoom
  // and at half size. For 37 columns at zoom 3 a call of Fill(37, 111) makes error rows of 112
  // entries and index lines of 119 bytes. It may reallocate the vectors, so pointers into them
  // have to be taken afterwards.
  void Fill(int samples_per_row, int pixels) {
    for (auto& row : samples) {
      row.resize(static_cast<std::size_t>(samples_per_row));
      // Flat runs, ramps and noise, the ends of the range included.
      const int kind = Below(3);
      // The kind is drawn once per row, so the guns of one line can mix flat runs, ramps and
      // noise.
      for (int x = 0; x < samples_per_row; ++x) {
        row[x] = static_cast<uint8_t>(kind == 0 ? (Below(2) ? 0 : 255)
                                      : kind == 1 ? (x * 3 + Below(16)) & 0xFF
                                                  : Below(256));
      }
    }
    // One entry more than there are pixels, because the error of the last pixel is also passed on
    // to its right.
    current.resize(static_cast<std::size_t>(pixels) + 1);
    next_plain.resize(current.size());
    for (std::size_t q = 0; q < current.size(); ++q) {
      current[q] = {Error(), Error(), Error()};
      next_plain[q] = {Error(), Error(), Error()};
    }
    next_fast = next_plain;
    // Eight spare bytes follow the line. 0xEE is no palette index, and the tests compare whole
    // vectors, so a variant that writes further than the plain one is caught.
    indices_plain.assign(static_cast<std::size_t>(pixels) + 8, 0xEE);
    indices_fast = indices_plain;
  }
};

// Compares the three guns one by one and nothing else an entry may hold. It walks the length of a,
// so b must be at least as long.
bool SameRows(const std::vector<ErrorEntry>& a, const std::vector<ErrorEntry>& b) {
  for (std::size_t q = 0; q < a.size(); ++q) {
    if (a[q].r != b[q].r || a[q].g != b[q].g || a[q].b != b[q].b) return false;
  }
  return true;
}

// A random map (its high bits set too: only the low 4 count) and palette.
struct RandomColors {
  uint8_t map[kColorTableSize];
  uint8_t palette[16][3];
  uint64_t entries[kColorTableSize];

  // Takes its values from the line's generator and so moves it on. The tests put pointers to these
  // arrays into a ColorReduction, so the object has to outlive every kernel call that uses it.
  explicit RandomColors(RandomLine& line) {
    for (uint8_t& cell : map) cell = static_cast<uint8_t>(line.Below(256));
    for (auto& entry : palette) {
      for (uint8_t& gun : entry) gun = static_cast<uint8_t>(line.Below(256));
    }
    // Comes last because the entries are derived from the finished map and palette.
    BuildEntryColors(map, palette, entries);
  }
};

const int kLimits[] = {0, 1, 800, 2040, 30000, 32767, -1, -32768};
const int kZooms[] = {1, 2, 3, 4, 7};
// Lengths just below, at and just above a group of eight, and odd ones, exercise the leftover
// pixels at the end of a line.
const int kColumns[] = {1, 3, 7, 8, 9, 37, 140, 159};

TEST(RenderKernels, FastColorLinesMatchThePlainOnes) {
  uint32_t seed = 1;
  for (int limit : kLimits) {
    for (bool source_error : {false, true}) {
      for (int zoom : kZooms) {
        for (int columns : kColumns) {
          RandomLine line(seed++);
          const RandomColors colors(line);
          const ColorReduction reduction{colors.map, colors.palette, colors.entries, limit,
                                         source_error};
          // Keeps the zoomed line within 1119 pixels. With the present tables the longest, 159
          // columns at zoom 7, makes 1113 and just fits.
          const int shown = std::min(columns, 1119 / zoom);
          line.Fill(shown, shown * zoom);
          const ColorRows row{line.samples[0].data(), line.samples[1].data(),
                              line.samples[2].data()};
          // The plain result is the reference. The same current row then goes to every other
          // variant without being restored, so the comparison relies on single-line kernels
          // leaving it as it was.
          Plain().color_line(reduction, row, shown, zoom, line.current.data(),
                             line.next_plain.data(), line.indices_plain.data());
          // Taken before any fast variant runs. Without restoring these copies, the second variant
          // would add its errors on top of the first one's result.
          const std::vector<ErrorEntry> next_before = line.next_fast;
          const std::vector<uint8_t> indices_before = line.indices_fast;
          for (const RenderKernels& kernels : FasterVariants()) {
            line.next_fast = next_before;
            line.indices_fast = indices_before;
            kernels.color_line(reduction, row, shown, zoom, line.current.data(),
                               line.next_fast.data(), line.indices_fast.data());
            const std::string what = std::string(kernels.name) + " -e" + std::to_string(limit) +
                                     " -s" + std::to_string(source_error) + " zoom " +
                                     std::to_string(zoom) + " columns " + std::to_string(shown);
            // The comparison covers the spare bytes after the line as well as the indices. An
            // ASSERT ends the test at the first difference, with the settings in the message.
            ASSERT_EQ(line.indices_fast, line.indices_plain) << what;
            ASSERT_TRUE(SameRows(line.next_fast, line.next_plain)) << what;
          }
        }
      }
    }
  }
}

TEST(RenderKernels, FastColorHalfLinesMatchThePlainOnes) {
  uint32_t seed = 1000;
  for (int limit : kLimits) {
    for (bool source_error : {false, true}) {
      // A pair is one output pixel, made from two neighbouring samples in each of two rows, so 560
      // pairs use 1120 samples per row.
      for (int pairs : {1, 2, 5, 8, 13, 64, 559, 560}) {
        RandomLine line(seed++);
        const RandomColors colors(line);
        const ColorReduction reduction{colors.map, colors.palette, colors.entries, limit,
                                       source_error};
        line.Fill(2 * pairs, pairs);
        const ColorRows upper{line.samples[0].data(), line.samples[1].data(),
                              line.samples[2].data()};
        const ColorRows lower{line.samples[3].data(), line.samples[4].data(),
                              line.samples[5].data()};
        Plain().color_half_line(reduction, upper, lower, pairs, line.current.data(),
                                line.next_plain.data(), line.indices_plain.data());
        const std::vector<ErrorEntry> next_before = line.next_fast;
        const std::vector<uint8_t> indices_before = line.indices_fast;
        for (const RenderKernels& kernels : FasterVariants()) {
          line.next_fast = next_before;
          line.indices_fast = indices_before;
          kernels.color_half_line(reduction, upper, lower, pairs, line.current.data(),
                                  line.next_fast.data(), line.indices_fast.data());
          const std::string what = std::string(kernels.name) + " -e" + std::to_string(limit) +
                                   " -s" + std::to_string(source_error) + " pairs " +
                                   std::to_string(pairs);
          ASSERT_EQ(line.indices_fast, line.indices_plain) << what;
          ASSERT_TRUE(SameRows(line.next_fast, line.next_plain)) << what;
        }
      }
    }
  }
}

// The pair kernels: two lines, the rows of both random; both rows and both
// lines of indices must come out the same.
TEST(RenderKernels, FastColorLinePairsMatchThePlainOnes) {
  uint32_t seed = 5000;
  for (int limit : kLimits) {
    for (bool source_error : {false, true}) {
      for (bool half : {false, true}) {
        for (int pixels : {1, 2, 3, 8, 9, 37, 560, 1119}) {
          // Half size needs two samples per pixel; 560 pixels already take a row of 1120.
          if (half && pixels > 560) continue;
          RandomLine line(seed++);
          // Only the samples of this second line are used; both error rows come from the first
          // one.
          RandomLine other(seed++);
          const RandomColors colors(line);
          const ColorReduction reduction{colors.map, colors.palette, colors.entries, limit,
                                         source_error};
          const int samples = half ? 2 * pixels : pixels;
          line.Fill(samples, pixels);
          other.Fill(samples, pixels);
          // Rows 0 to 2 are the upper r, g and b and rows 3 to 5 the lower ones, so first is
          // either 0 or 3.
          auto rows = [](RandomLine& l, int first) {
            return ColorRows{l.samples[first].data(), l.samples[first + 1].data(),
                             l.samples[first + 2].data()};
          };
          const std::size_t variants = SupportedRenderKernels().size();
          // A pair kernel changes both error rows, the first being read for the upper line and
          // reused for the row that follows the lower one. Every variant, the plain one included,
          // therefore works on its own copies.
          std::vector<std::vector<ErrorEntry>> first(variants, line.current);
          std::vector<std::vector<ErrorEntry>> second(variants, line.next_plain);
          std::vector<std::vector<uint8_t>> indices0(variants, line.indices_plain);
          std::vector<std::vector<uint8_t>> indices1(variants, line.indices_plain);
          for (std::size_t variant = 0; variant < variants; ++variant) {
            const RenderKernels& kernels = SupportedRenderKernels()[variant];
            if (half) {
              kernels.color_half_line_pair(reduction, rows(line, 0), rows(line, 3),
                                           rows(other, 0), rows(other, 3), pixels,
                                           first[variant].data(), second[variant].data(),
                                           indices0[variant].data(), indices1[variant].data());
            } else {
              kernels.color_line_pair(reduction, rows(line, 0), rows(other, 0), pixels,
                                      first[variant].data(), second[variant].data(),
                                      indices0[variant].data(), indices1[variant].data());
            }
          }
          // Variant 0 is the plain one and serves as the reference.
          for (std::size_t variant = 1; variant < variants; ++variant) {
            const std::string what = std::string(SupportedRenderKernels()[variant].name) +
                                     " -e" + std::to_string(limit) + " -s" +
                                     std::to_string(source_error) + (half ? " half" : "") +
                                     " pixels " + std::to_string(pixels);
            ASSERT_EQ(indices0[variant], indices0[0]) << what;
            ASSERT_EQ(indices1[variant], indices1[0]) << what;
            ASSERT_TRUE(SameRows(first[variant], first[0])) << what;
            ASSERT_TRUE(SameRows(second[variant], second[0])) << what;
          }
        }
      }
    }
  }
}

// Every line width the error rows hold, each width with the next limit
// class, -s setting and zoom in turn, through all six colour kernels. The
// rows are as long as ErrorRows' and the index lines longer than the line,
// so what lies past the line (the entry just past its end included) must
// come out of every variant as it went in.
TEST(RenderKernels, ColorKernelsMatchThePlainOnesAtEveryWidth) {
  const int limits[] = {0, 7, 800, 2040, 32767, 32768, 100000};
  constexpr int kPixels = kErrorRowLength - 1;
  uint32_t seed = 7000;
  for (int width = 1; width <= kPixels; ++width) {
    // The three settings cycle with different periods, 7, 14 and 3, so all combinations come round
    // every 42 widths. Width 10, for example, gets limit 2040, source error on and zoom 2.
    const int limit = limits[width % std::size(limits)];
    const bool source_error = (width / std::size(limits)) % 2 != 0;
    const int zoom = 1 + width % 3;
    // Four lines of samples, upper and lower rows of each (rows 0 to 7).
    std::vector<RandomLine> lines;
    // All four lines exist before any pointer is taken, since a growing vector would move them.
    for (int l = 0; l < 4; ++l) lines.emplace_back(seed++);
    const RandomColors colors(lines[0]);
    const ColorReduction reduction{colors.map, colors.palette, colors.entries, limit,
                                   source_error};
    // Every width gets buffers of full length, so a kernel that runs past its line still lands in
    // memory that is compared afterwards.
    for (RandomLine& l : lines) l.Fill(2 * kPixels, kPixels);
    ColorRows upper[4];
    ColorRows lower[4];
    for (int l = 0; l < 4; ++l) {
      upper[l] = {lines[l].samples[0].data(), lines[l].samples[1].data(),
                  lines[l].samples[2].data()};
      lower[l] = {lines[l].samples[3].data(), lines[l].samples[4].data(),
                  lines[l].samples[5].data()};
    }
    // Larger widths repeat the longest half line under other settings, so that its samples never
    // exceed kPixels.
    const int pairs = std::min(width, kPixels / 2);
    // A width smaller than the zoom would give no column at all: width 2 has zoom 3, and 2 / 3 is
    // 0, so one column is drawn instead.
    const int columns = std::max(1, width / zoom);
    // kind 0: a full-size pair, 1: a half-size pair, 2: a zoomed line, 3: a
    // half line, 4: a full-size quad, 5: a half-size quad.
    for (int kind = 0; kind < 6; ++kind) {
      struct Result {
        std::vector<ErrorEntry> first, second;
        std::vector<uint8_t> indices[4];
      };
      std::vector<Result> results;
      for (const RenderKernels& kernels : SupportedRenderKernels()) {
        const std::vector<uint8_t>& blank = lines[0].indices_plain;
        // Each variant starts from fresh copies of the same rows and from index lines filled with
        // 0xEE.
        Result r{lines[0].current, lines[0].next_plain, {blank, blank, blank, blank}};
        // These point into r, so they are used only before r is moved into results.
        uint8_t* const indices[4] = {r.indices[0].data(), r.indices[1].data(),
                                     r.indices[2].data(), r.indices[3].data()};
        switch (kind) {
          case 0:
            kernels.color_line_pair(reduction, upper[0], upper[1], width, r.first.data(),
                                    r.second.data(), indices[0], indices[1]);
            break;
          case 1:
            kernels.color_half_line_pair(reduction, upper[0], lower[0], upper[1], lower[1],
                                         pairs, r.first.data(), r.second.data(), indices[0],
                                         indices[1]);
            break;
          case 2:
            kernels.color_line(reduction, upper[0], columns, zoom, r.first.data(),
                               r.second.data(), indices[0]);
            break;
          case 3:
            kernels.color_half_line(reduction, upper[0], lower[0], pairs, r.first.data(),
                                    r.second.data(), indices[0]);
            break;
          case 4:
            // Four lines go through the same two error rows that a pair uses; no further row is
            // handed over for the lines in between.
            kernels.color_line_quad(reduction, upper, width, r.first.data(), r.second.data(),
                                    indices);
            break;
          default:
            kernels.color_half_line_quad(reduction, upper, lower, pairs, r.first.data(),
                                         r.second.data(), indices);
            break;
        }
        results.push_back(std::move(r));
      }
      for (std::size_t variant = 1; variant < results.size(); ++variant) {
        const std::string what = std::string(SupportedRenderKernels()[variant].name) +
                                 " kind " + std::to_string(kind) + " width " +
                                 std::to_string(width) + " -e" + std::to_string(limit) + " -s" +
                                 std::to_string(source_error) + " zoom " + std::to_string(zoom);
        // All four index lines are compared for every kind. Those a kernel does not draw must
        // still hold 0xEE, so a stray write into them is noticed.
        for (int l = 0; l < 4; ++l) {
          ASSERT_EQ(results[variant].indices[l], results[0].indices[l]) << what << " line " << l;
        }
        ASSERT_TRUE(SameRows(results[variant].first, results[0].first)) << what;
        ASSERT_TRUE(SameRows(results[variant].second, results[0].second)) << what;
      }
    }
  }
}

// The limit test at its edges: a line's first pixel carries exactly the
// value of current[0], here zero on two guns and on the third each value
// around -E, E and the ends of 16 bits, against limits from 0 to past 32767.
TEST(RenderKernels, ColorKernelsTestTheLimitAsThePlainOnes) {
  RandomLine line(9000);
  const RandomColors colors(line);
  for (int limit : {0, 1, 800, 2040, 32766, 32767, 32768, 40000}) {
    std::vector<int> values = {-32768, -32767, 32766, 32767, 0, 1, -1, 7, -8, -9};
    // The values sit one below, at and one above each limit. Edges that do not fit in 16 bits are
    // left out: limit 32767 drops 32768, and limit 40000 adds none.
    for (int edge : {-limit - 1, -limit, -limit + 1, limit - 1, limit, limit + 1}) {
      if (edge >= -32768 && edge <= 32767) values.push_back(edge);
    }
    for (bool source_error : {false, true}) {
      const ColorReduction reduction{colors.map, colors.palette, colors.entries, limit,
                                     source_error};
      for (int value : values) {
        for (int gun = 0; gun < 3; ++gun) {
          // Refilling gives new samples and makes next_fast equal to next_plain again, which the
          // copy taken further down depends on. It has to come before current[0] is set, as it
          // overwrites that entry too.
          line.Fill(4, 4);
          // With the other two guns at zero, a difference at the first pixel can be put down to
          // the gun under test.
          line.current[0] = {0, 0, 0};
          int16_t* carried = gun == 0 ? &line.current[0].r
                             : gun == 1 ? &line.current[0].g
                                        : &line.current[0].b;
          *carried = static_cast<int16_t>(value);
          const ColorRows row{line.samples[0].data(), line.samples[1].data(),
                              line.samples[2].data()};
          Plain().color_line(reduction, row, 4, 1, line.current.data(), line.next_plain.data(),
                             line.indices_plain.data());
          const std::vector<ErrorEntry> next_before = line.next_fast;
          for (const RenderKernels& kernels : FasterVariants()) {
            line.next_fast = next_before;
            // The index line is set back to 0xEE for each variant, as Fill left the plain one, so
            // the bytes past the four pixels match as well.
            line.indices_fast.assign(line.indices_plain.size(), 0xEE);
            kernels.color_line(reduction, row, 4, 1, line.current.data(), line.next_fast.data(),
                               line.indices_fast.data());
            const std::string what = std::string(kernels.name) + " -e" + std::to_string(limit) +
                                     " -s" + std::to_string(source_error) + " carried " +
                                     std::to_string(value) + " on gun " + std::to_string(gun);
            ASSERT_EQ(line.indices_fast, line.indices_plain) << what;
            ASSERT_TRUE(SameRows(line.next_fast, line.next_plain)) << what;
          }
        }
      }
    }
  }
}

TEST(RenderKernels, FastGreyLinesMatchThePlainOnes) {
  uint32_t seed = 2000;
  for (bool source_error : {false, true}) {
    for (int zoom : kZooms) {
      for (int columns : kColumns) {
        // Four rounds use the same settings with new seeds, so each combination meets different
        // samples and carried errors.
        for (int round = 0; round < 4; ++round) {
          RandomLine line(seed++);
          const int shown = std::min(columns, 1119 / zoom);
          line.Fill(shown, shown * zoom);
          Plain().grey_line(source_error, line.samples[0].data(), shown, zoom,
                            line.current.data(), line.next_plain.data(),
                            line.indices_plain.data());
          // Only one variant is compared here, so it can work on next_fast directly and no copy
          // has to be kept.
          Fast().grey_line(source_error, line.samples[0].data(), shown, zoom, line.current.data(),
                           line.next_fast.data(), line.indices_fast.data());
          const std::string what = "-s" + std::to_string(source_error) + " zoom " +
                                   std::to_string(zoom) + " columns " + std::to_string(shown);
          ASSERT_EQ(line.indices_fast, line.indices_plain) << what;
          // All three guns are compared although the picture is grey, so the fast kernel must
          // leave r, g and b exactly as the plain one does.
          ASSERT_TRUE(SameRows(line.next_fast, line.next_plain)) << what;
        }
      }
    }
    for (int pairs : {1, 3, 8, 9, 100, 560}) {
      RandomLine line(seed++);
      // As in the colour test, pairs counts output pixels, and each row needs twice as many
      // samples.
      line.Fill(2 * pairs, pairs);
      Plain().grey_half_line(source_error, line.samples[0].data(), line.samples[1].data(), pairs,
                             line.current.data(), line.next_plain.data(),
                             line.indices_plain.data());
      Fast().grey_half_line(source_error, line.samples[0].data(), line.samples[1].data(), pairs,
                            line.current.data(), line.next_fast.data(),
                            line.indices_fast.data());
      ASSERT_EQ(line.indices_fast, line.indices_plain) << "half, pairs " << pairs;
      ASSERT_TRUE(SameRows(line.next_fast, line.next_plain)) << "half, pairs " << pairs;
    }
  }
}

TEST(RenderKernels, EntryColorsHoldTheEntryAndItsColour) {
  RandomLine line(3000);
  const RandomColors colors(line);
  for (int i = 0; i < kColorTableSize; ++i) {
    // Only the low four bits of a map cell select the palette entry: 0xF5 selects entry 5.
    const uint64_t entry = colors.map[i] & 15u;
    const uint64_t cell = colors.entries[i];
    // Each cell packs four 16-bit fields: red lowest, then green, blue and the entry number on
    // top. Entry 5 with the colour 10, 20, 30 is 10 + (20 << 16) + (30 << 32) + (5 << 48).
    ASSERT_EQ(cell & 0xFFFF, colors.palette[entry][0]) << i;
    ASSERT_EQ((cell >> 16) & 0xFFFF, colors.palette[entry][1]) << i;
    ASSERT_EQ((cell >> 32) & 0xFFFF, colors.palette[entry][2]) << i;
    ASSERT_EQ(cell >> 48, entry) << i;
  }
}

TEST(RenderKernels, ChoiceFollowsTheNameAndFallsBackToTheFastest) {
  EXPECT_STREQ(ChooseRenderKernels("plain").name, "plain");
  EXPECT_STREQ(ChooseRenderKernels("fast").name, "fast");
#if defined(__x86_64__)
  // On x86-64 the sse2 variant is the fastest. Elsewhere that name is unknown, so asking for it
  // must give the fallback, just as the made-up avx9 does.
  const char* fastest = "sse2";
#else
  const char* fastest = "fast";
#endif
  EXPECT_STREQ(ChooseRenderKernels("sse2").name, fastest);
  EXPECT_STREQ(ChooseRenderKernels("avx9").name, fastest);
  // A null name is what std::getenv returns when the variable is not set.
  EXPECT_STREQ(ChooseRenderKernels(nullptr).name, fastest);
  EXPECT_STREQ(SupportedRenderKernels().front().name, "plain");
  // The list begins with the plain variant and ends with the fastest; other tests count on the
  // first of these when they take variant 0 as the reference.
  EXPECT_STREQ(SupportedRenderKernels().back().name, fastest);
}

// Puts a variant in force for one test and the choice of a run back after.
class KernelInForce {
 public:
  explicit KernelInForce(const RenderKernels& kernels) { UseRenderKernels(kernels); }
  // Runs on an early return from a failed ASSERT too, so later tests do not inherit the variant.
  // The choice is worked out again from the environment rather than saved, so nested objects would
  // not bring back the outer one.
  ~KernelInForce() { UseRenderKernels(ChooseRenderKernels(std::getenv("MIRUKA_KERNELS"))); }
};

using IndexLineDrawing = RenderTest;

// DrawIndexLine against StartGroupLine / AddPixel / FinishGroupLine: every
// line length (the partly filled last group), lines that start near or past
// the right edge (the group slid left over its neighbour), left of the
// screen and on lines off it.
TEST_F(IndexLineDrawing, DrawsWhatThePixelGroupDrawsPixelByPixel) {
  struct Place {
    int left, y;
  };
  // The right edge is at 1120: a line from 1113 has seven pixels left, one from 1119 a single
  // pixel, and one from 1120 none.
  const Place places[] = {{0, 0},    {3, 5},     {558, 9},   {1100, 10}, {1113, 11},
                          {1117, 12}, {1119, 13}, {1120, 14}, {-5, 15},   {0, 749},
                          {0, 750},  {4, -1}};
  // Counts around multiples of eight give full and partly filled last groups; 0 starts and
  // finishes a line without any pixel.
  const int counts[] = {0, 1, 5, 7, 8, 9, 15, 16, 17, 100, 1117, 1120};
  RandomLine line(4000);
  // Eight indices more than the longest count. They are random as well, so drawing beyond count
  // would show up as a difference.
  std::vector<uint8_t> indices(1128);
  RunCaptured([&] {
    ASSERT_FALSE(stage_.SetUp());
    for (const Place& place : places) {
      for (int count : counts) {
        for (uint8_t& index : indices) index = static_cast<uint8_t>(line.Below(16));
        // Both drawings start from the same background, and whole screens are compared, so a pixel
        // written outside the line counts as a difference too.
        FillScreen(9);
        PixelGroup group;
        StartGroupLine(group, stage_.display, place.left, place.y);
        for (int q = 0; q < count; ++q) AddPixel(group, indices[q]);
        FinishGroupLine(group);
        const std::vector<uint8_t> by_pixel = TheScreen().pixels;
        FillScreen(9);
        DrawIndexLine(stage_.display, place.left, place.y, indices.data(), count);
        // Comparing inside ASSERT_TRUE keeps the failure message short; ASSERT_EQ would try to
        // print the contents of both screens.
        ASSERT_TRUE(TheScreen().pixels == by_pixel)
            << "left " << place.left << " line " << place.y << " count " << count;
      }
    }
    // Places off the screen must not leave the display in a fault state either.
    ASSERT_FALSE(stage_.display.fault);
  });
}

// Whole pictures of several bands, through the band functions, the same on
// the screen with either variant: zooms, half size, grey, -e, -s, widths
// that end in a partly filled group at the right edge, offsets.
struct PictureCase {
  int width, height, max_v;
  int16_t mode;  // -m0, -m1, -m2; 3: -m2 on a greyscale frame
  int16_t zoom, error_limit, reduction, offset;
};

class VariantPictures : public RenderTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(VariantPictures, FastAndPlainDrawTheSameScreen) {
  const PictureCase& c = GetParam();
  stage_.SetFrame(c.width, c.height, c.max_v);
  // The seed depends only on the size, so a case draws the same palette and picture on every run.
  std::mt19937 random(static_cast<uint32_t>(c.width * 31 + c.height));
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back({static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                       static_cast<int>(random() % 256)});
  }
  stage_.SetPalette(palette);
  stage_.options.output_mode = c.mode == 3 ? kModeHalf : c.mode;  // 3: a grey frame at half size
  stage_.options.zoom = c.zoom;
  stage_.options.error_limit = c.error_limit;
  stage_.options.reduction_algorithm = c.reduction;
  stage_.options.left_offset = c.offset;
  // The picture is made once, before the loop over the variants, as each call draws new random
  // numbers. The braces fix the order of those calls: red, then green, then blue.
  const TestPicture picture = MakePicture(c.width, c.height, 8 * c.max_v, [&](int x, int y) {
    return Rgb{static_cast<int>((x * 5 + y + random() % 40) & 0xFF),
               static_cast<int>((y * 3 + random() % 90) & 0xFF), static_cast<int>(random() % 256)};
  });
  // Has to agree with the output mode set above: modes 2 and 3 both use kModeHalf and differ only
  // in the colour or grey renderer.
  const BandRenderer render = c.mode == 2   ? RenderColorBandHalf
                              : c.mode == 1 ? RenderGreyBand
                              : c.mode == 3 ? RenderGreyBandHalf
                                            : RenderColorBand;
  std::vector<std::vector<uint8_t>> screens;
  for (const RenderKernels& kernels : SupportedRenderKernels()) {
    // Lives for one turn of the loop, so the run's own choice is back in force before the next
    // variant is set.
    KernelInForce in_force(kernels);
    // Fresh error rows keep what the previous variant's picture left behind from reaching the
    // first line of this one.
    stage_.renderer.errors = ErrorRows{};
    ASSERT_EQ(stage_.ShowPicture(picture, render, false, [] { FillScreen(9); }), -1);
    screens.push_back(TheScreen().pixels);
  }
  for (std::size_t variant = 1; variant < screens.size(); ++variant) {
    // EXPECT lets the loop go on, so every variant that differs is reported by name.
    EXPECT_TRUE(screens[variant] == screens[0]) << SupportedRenderKernels()[variant].name;
  }
}

// Several cases run past the right edge at 1120: 1125 pixels, 375 at zoom 3, which is also 1125,
// and 141 at zoom 8, which is 1128. Others stop just short of it, such as 2239 at half size with
// 1119. The last two are tall, with 800 lines at full size and 1700 at half size, which makes 850.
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
                      PictureCase{120, 1700, 4, 2, 1, 400, 1, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
