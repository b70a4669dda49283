// Palette selection on hand-made histograms: thresholds, colour classes, the
// candidate groups of each method, the colour metrics, the passes under a
// rising separation and the final ordering and listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "harness.h"
#include "messages.h"
#include "palette/candidate_groups.h"
#include "palette/palette_distance.h"
#include "palette/selection.h"
#include "palette/selection_thresholds.h"

namespace {

int Bin(int r, int g, int b) { return r * 256 + g * 16 + b; }

using Palette = std::vector<std::array<int, 3>>;

// The palette as it must come out for these 4-bit colours: x 17, ordered by
// brightness key.
Palette Scaled(std::vector<Color4> colors) {
  std::stable_sort(colors.begin(), colors.end(), [](Color4 a, Color4 b) {
    return BrightnessKey(a) < BrightnessKey(b);
  });
  Palette palette;
  for (Color4 c : colors) palette.push_back({c.r * 17, c.g * 17, c.b * 17});
  return palette;
}

Palette Sorted(Palette palette) {
  std::sort(palette.begin(), palette.end());
  return palette;
}

// What SelectPalette printed and returned.
struct SelectionRun {
  std::string output;
  Status status;
};

// The selection's records, built here: the histogram and candidates, the
// picture size, the default options and the palette written.
class PaletteSelection : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  void Reset() {
    work_ = std::make_unique<PaletteWork>();
    options_ = DefaultOptions();
    palette_ = AnalogPalette{};
    SetImageSize(640, 480);
  }

  void SetImageSize(int width, int height) {
    width_ = width;
    height_ = height;
  }

  SelectionInputs Inputs() const { return SelectionInputs{width_, height_, &options_}; }
  uint32_t& Count(int bin) { return work_->histogram.counts[bin]; }
  SelectionThresholds Thresholds() const { return ComputeThresholds(Inputs()); }
  CandidateGroups Groups() { return BuildCandidateGroups(*work_, Inputs(), Thresholds(), palette_); }

  std::vector<uint16_t> CandidateCodes(const CandidateGroups& groups) const {
    std::vector<uint16_t> codes;
    for (int i = 0; i < groups.count; ++i) codes.push_back(work_->candidates[i].code);
    return codes;
  }

  Palette CurrentPalette() const {
    Palette palette;
    for (const auto& entry : palette_.entries) palette.push_back({entry[0], entry[1], entry[2]});
    return palette;
  }

  SelectionRun Select() {
    Status status;
    const ViewerRun run =
        RunCaptured([this, &status] { status = SelectPalette(*work_, Inputs(), palette_); });
    EXPECT_EQ(run.exit_code, -1) << "SelectPalette ended the process";
    return SelectionRun{run.output, status};
  }

  std::unique_ptr<PaletteWork> work_;
  ViewerOptions options_{};
  AnalogPalette palette_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// ---------------------------------------------------------------------------
// Thresholds and classes

struct ThresholdCase {
  int width;
  int height;
  int cutoff_rate;
  int region_selection;
  int32_t blocks;
  int32_t cutoff;
  bool principal_exists;
  int32_t principal;
  int32_t frequent;
};

TEST_F(PaletteSelection, ThresholdsFollowBlockCountAndRates) {
  const ThresholdCase cases[] = {
      {640, 480, 2000, 700, 4800, 2, true, 6, 300},
      // 1200 / 700 truncates to 1: a colour seen once is a target, not principal.
      {320, 240, 2000, 700, 1200, 0, true, 1, 75},
      // Partial blocks count whole.
      {17, 9, 2000, 700, 6, 0, true, 0, 0},
      // A cut-off rate below 16 divides by 1000 but still caps the principal divisor.
      {640, 480, 10, 700, 4800, 4, true, 480, 300},
      {640, 480, 16, 700, 4800, 300, true, 300, 300},
      {640, 480, 2000, 17, 4800, 2, true, 282, 300},
      // Rate 0: no principal divisor, so no principal colour.
      {640, 480, 0, 700, 4800, 4, false, 0, 300},
      // Beyond 16 bits: B = 4096 x 4096.
      {32767, 32767, 16, 700, 16777216, 1048576, true, 1048576, 1048576},
  };
  for (const ThresholdCase& c : cases) {
    SetImageSize(c.width, c.height);
    options_.cutoff_rate = static_cast<int16_t>(c.cutoff_rate);
    options_.region_selection = static_cast<int16_t>(c.region_selection);
    const SelectionThresholds t = Thresholds();
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -v" << c.cutoff_rate
                                    << " -j" << c.region_selection);
    EXPECT_EQ(t.block_count, c.blocks);
    EXPECT_EQ(t.cutoff, c.cutoff);
    EXPECT_EQ(t.principal_exists, c.principal_exists);
    if (c.principal_exists) {
      EXPECT_EQ(t.principal, c.principal);
    }
    EXPECT_EQ(t.frequent, c.frequent);
  }
}

TEST_F(PaletteSelection, ClassesCompareStrictlyAndBeyondSixteenBits) {
  // Defaults on 640 x 480: Tc 2, Tp 6, Tf 300.
  Count(Bin(0, 0, 1)) = 1;       // used
  Count(Bin(0, 0, 2)) = 2;       // used
  Count(Bin(0, 0, 3)) = 3;       // target
  Count(Bin(0, 0, 4)) = 6;       // target
  Count(Bin(0, 0, 5)) = 7;       // principal
  Count(Bin(0, 0, 6)) = 300;     // principal
  Count(Bin(0, 0, 7)) = 301;     // frequent
  Count(Bin(15, 0, 0)) = 40000;  // frequent, past 16 bits
  Count(Bin(15, 15, 15)) = 0xFFFFFFFFu;
  const ColorClassCounts classes = CountColorClasses(work_->histogram, Thresholds());
  EXPECT_EQ(classes.used, 9);
  EXPECT_EQ(classes.target, 7);
  EXPECT_EQ(classes.principal, 5);
  EXPECT_EQ(classes.frequent, 3);
}

// ---------------------------------------------------------------------------
// Colour metrics

TEST(PaletteMetrics, DistanceWithBrightGunQuarters) {
  struct Case {
    Color4 first;
    Color4 second;
    int axis_weight;
    int32_t distance;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, 1, 27},     // L -1, U -5, V 1
      {{0, 0, 0}, {0, 0, 1}, 2, 53},     // 1 + 2 x 26
      {{15, 15, 15}, {15, 15, 14}, 1, 63},  // 27 + six quarters of 6
      {{10, 0, 0}, {0, 0, 0}, 1, 3800},  // 900 + 400 + 2500, no gun above 10
      {{11, 0, 0}, {0, 0, 0}, 1, 5747},  // 4598 + 1149
      {{15, 15, 15}, {0, 0, 0}, 1, 39375},  // grey: L alone, three quarters
      {{7, 7, 7}, {7, 7, 7}, 1, 0},
      // The largest colour term at the largest weight stays within 32 bits.
      {{15, 0, 0}, {0, 15, 15}, 32767, 1496639025},
  };
  for (const Case& c : cases) {
    const auto a = static_cast<int16_t>(c.axis_weight);
    EXPECT_EQ(PaletteDistance(c.first, c.second, a), c.distance)
        << c.first.r << "," << c.first.g << "," << c.first.b << " a=" << c.axis_weight;
    EXPECT_EQ(PaletteDistance(c.second, c.first, a), c.distance);
  }
}

TEST(PaletteMetrics, AnyTwoColoursAreAtLeast27Apart) {
  int32_t smallest = INT32_MAX;
  for (int a = 0; a < kColorTableSize; a += 7) {
    for (int b = 0; b < kColorTableSize; ++b) {
      if (a == b) continue;
      smallest = std::min(smallest, PaletteDistance(ColorFromCode(static_cast<uint16_t>(a)),
                                                    ColorFromCode(static_cast<uint16_t>(b)), 1));
    }
  }
  EXPECT_EQ(smallest, 27);
}

TEST(PaletteMetrics, WeightsAndBrightnessKeys) {
  EXPECT_EQ(ColorWeightA({0, 0, 0}, 1), 64);
  EXPECT_EQ(ColorWeightA({15, 15, 15}, 1), 20164);
  EXPECT_EQ(ColorWeightA({15, 0, 0}, 1), 7894);
  EXPECT_EQ(ColorWeightA({15, 15, 0}, 1), 21979);
  EXPECT_EQ(ColorWeightB({15, 0, 0}), 450);
  EXPECT_EQ(ColorWeightB({9, 9, 9}), 0);
  EXPECT_EQ(ColorWeightB({1, 2, 4}), 1 + 4 + 9);
  EXPECT_EQ(ColorWeightA({15, 0, 0}, 2), 1369 / 2 + 900 + 5625);  // floor of the first term
  EXPECT_EQ(ColorWeightA({15, 0, 0}, 0), 7894);   // a weight below 1 is 1
  EXPECT_EQ(ColorWeightA({15, 0, 0}, -5), 7894);
  EXPECT_EQ(BrightnessKey({0, 0, 0}), 0);
  EXPECT_EQ(BrightnessKey({15, 15, 15}), 2250);
  EXPECT_EQ(BrightnessKey({1, 1, 0}), 9);
  EXPECT_EQ(BrightnessKey({0, 0, 3}), 9);
}

// ---------------------------------------------------------------------------
// Candidate groups

TEST_F(PaletteSelection, GroupsOfEveryMethod) {
  // 640 x 480 defaults: Tc 2, Tp 6, Tf 300.
  const int frequent = Bin(1, 2, 3);    // 400: fixed by 2, 5, 6
  const int principal = Bin(15, 0, 0);  // 50
  const int target_a = Bin(0, 0, 0);    // 4: weight A 64, weight B 0
  const int target_b = Bin(0, 15, 0);   // 3: weight A 6724 + 2025 + 3600, weight B 450
  const int rare = Bin(9, 9, 9);        // 2: never taken
  Count(frequent) = 400;
  Count(principal) = 50;
  Count(target_a) = 4;
  Count(target_b) = 3;
  Count(rare) = 2;

  struct Case {
    int method;
    int fixed;
    int first;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {1, 0, 4, {frequent, principal, target_a, target_b}},
      {2, 1, 3, {principal, target_a, target_b}},
      {3, 0, 2, {frequent, principal, target_b, target_a}},
      {4, 0, 2, {frequent, principal, target_b, target_a}},
      {5, 1, 1, {principal, target_b, target_a}},
      {6, 1, 1, {principal, target_b, target_a}},
  };
  for (const Case& c : cases) {
    options_.palette_selection = static_cast<int16_t>(c.method);
    const CandidateGroups groups = Groups();
    SCOPED_TRACE(c.method);
    EXPECT_EQ(groups.fixed_count, c.fixed);
    EXPECT_EQ(groups.first_count, c.first);
    EXPECT_EQ(CandidateCodes(groups), std::vector<uint16_t>(c.codes.begin(), c.codes.end()));
    if (c.fixed == 1) {
      EXPECT_EQ(palette_.entries[0][0], 1);
      EXPECT_EQ(palette_.entries[0][1], 2);
      EXPECT_EQ(palette_.entries[0][2], 3);
    }
  }
  options_.palette_selection = 3;
  Groups();
  EXPECT_EQ(work_->candidates[2].key, ColorWeightA({0, 15, 0}, 1));
  EXPECT_EQ(work_->candidates[3].key, 64);
  options_.palette_selection = 4;
  Groups();
  EXPECT_EQ(work_->candidates[2].key, 450);
  EXPECT_EQ(work_->candidates[3].key, 0);
}

TEST_F(PaletteSelection, LowCutoffRateMovesTargetsUpToTfIntoTheSecondGroup) {
  // -v10 on 640 x 480: Tc 4, Tp 480, Tf 300. Nothing can be principal and
  // not frequent, so the first group is empty.
  options_.cutoff_rate = 10;
  Count(Bin(1, 1, 1)) = 600;  // fixed
  Count(Bin(2, 2, 2)) = 301;  // fixed
  Count(Bin(3, 3, 3)) = 300;  // second group
  Count(Bin(15, 0, 0)) = 5;   // second group
  Count(Bin(4, 4, 4)) = 4;    // not a target
  for (int method : {5, 6}) {
    options_.palette_selection = static_cast<int16_t>(method);
    const CandidateGroups groups = Groups();
    SCOPED_TRACE(method);
    EXPECT_EQ(groups.fixed_count, 2);
    EXPECT_EQ(groups.first_count, 0);
    EXPECT_EQ(CandidateCodes(groups), (std::vector<uint16_t>{static_cast<uint16_t>(Bin(15, 0, 0)),
                                                             static_cast<uint16_t>(Bin(3, 3, 3))}));
  }
}

TEST_F(PaletteSelection, ZeroCutoffRateLeavesEveryTargetToTheSecondGroup) {
  options_.cutoff_rate = 0;  // Tc = 4800 / 1000 = 4, no principal colour
  options_.palette_selection = 3;
  Count(Bin(0, 0, 0)) = 4000;
  Count(Bin(15, 15, 15)) = 5;
  const CandidateGroups groups = Groups();
  EXPECT_EQ(groups.first_count, 0);
  EXPECT_EQ(CandidateCodes(groups), (std::vector<uint16_t>{static_cast<uint16_t>(Bin(15, 15, 15)),
                                                           static_cast<uint16_t>(Bin(0, 0, 0))}));
}

TEST_F(PaletteSelection, EqualKeysKeepBinOrder) {
  options_.palette_selection = 1;
  for (int b : {9, 3, 12, 0}) Count(Bin(2, 5, b)) = 10;
  Count(Bin(15, 15, 15)) = 11;
  const CandidateGroups groups = Groups();
  EXPECT_EQ(CandidateCodes(groups),
            (std::vector<uint16_t>{static_cast<uint16_t>(Bin(15, 15, 15)),
                                   static_cast<uint16_t>(Bin(2, 5, 0)),
                                   static_cast<uint16_t>(Bin(2, 5, 3)),
                                   static_cast<uint16_t>(Bin(2, 5, 9)),
                                   static_cast<uint16_t>(Bin(2, 5, 12))}));
}

TEST_F(PaletteSelection, FixedEntriesStopAtSixteen) {
  // More samples than blocks (MCUs past the edge): 20 colours above Tf.
  options_.palette_selection = 5;
  for (int i = 0; i < 20; ++i) Count(i * 97) = 1000;
  Count(Bin(15, 15, 15)) = 50;
  const CandidateGroups groups = Groups();
  EXPECT_EQ(groups.fixed_count, 16);
  EXPECT_EQ(CandidateCodes(groups), std::vector<uint16_t>{static_cast<uint16_t>(Bin(15, 15, 15))});

  ASSERT_FALSE(Select().status);
  std::vector<Color4> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(ColorFromCode(static_cast<uint16_t>(i * 97)));
  EXPECT_EQ(CurrentPalette(), Scaled(expected));
}

// ---------------------------------------------------------------------------
// Filling the palette

TEST_F(PaletteSelection, ShortCandidateListRepeatsCandidateZero) {
  options_.palette_selection = 1;
  Count(Bin(15, 0, 0)) = 50;
  Count(Bin(0, 8, 15)) = 100;  // most frequent: candidate 0
  Count(Bin(3, 3, 3)) = 10;
  ASSERT_FALSE(Select().status);
  std::vector<Color4> expected(14, Color4{0, 8, 15});
  expected.push_back({15, 0, 0});
  expected.push_back({3, 3, 3});
  EXPECT_EQ(CurrentPalette(), Scaled(expected));
}

TEST_F(PaletteSelection, EmptyCandidateListRepeatsEntryZeroOrGivesBlack) {
  // Method 5, every target frequent: two fixed entries, no candidate.
  Count(Bin(4, 8, 12)) = 2000;
  Count(Bin(15, 15, 15)) = 1000;
  ASSERT_FALSE(Select().status);
  std::vector<Color4> expected(15, Color4{4, 8, 12});
  expected.push_back({15, 15, 15});
  EXPECT_EQ(CurrentPalette(), Scaled(expected));

  // No target at all: black.
  Reset();
  Count(Bin(9, 9, 9)) = 2;
  for (auto& entry : palette_.entries) entry[0] = entry[1] = entry[2] = 7;
  ASSERT_FALSE(Select().status);
  EXPECT_EQ(CurrentPalette(), Scaled(std::vector<Color4>(16, Color4{0, 0, 0})));
}

TEST_F(PaletteSelection, CloseColourGivesWayToARarerDistinctOne) {
  // 17 candidates, method 1. Pass 1 takes the 16 most frequent, among them
  // black and the near-black (0, 0, 1), 27 apart: D becomes 27. Pass 2 then
  // rejects (0, 0, 1) and takes the rarest colour instead. Pass 3, under the
  // smallest distance of that palette, rejects more and fails; the fill takes
  // back the rejected colours, which lie farther from the palette than 27.
  options_.palette_selection = 1;
  std::vector<Color4> spread;
  for (int r : {0, 7, 15})
    for (int g : {0, 7, 15})
      for (int b : {0, 7, 15})
        if (r + g + b > 0) spread.push_back({static_cast<int16_t>(r), static_cast<int16_t>(g),
                                             static_cast<int16_t>(b)});
  spread.resize(15);
  Count(Bin(0, 0, 0)) = 1000;
  Count(Bin(0, 0, 1)) = 900;
  int32_t count = 800;
  for (Color4 c : spread) Count(CodeOfColor(c)) = static_cast<uint32_t>(count--);
  const Color4 rarest = spread.back();
  Count(CodeOfColor(rarest)) = 3;

  ASSERT_FALSE(Select().status);
  std::vector<Color4> expected = spread;
  expected.push_back({0, 0, 0});
  EXPECT_EQ(Sorted(CurrentPalette()), Sorted(Scaled(expected)));
}

TEST_F(PaletteSelection, EveryMethodGivesAValidPalette) {
  // A spread of colours with falling counts, about 500 of them targets.
  uint32_t seed = 12345;
  for (int i = 0; i < kColorTableSize; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t roll = (seed >> 16) & 1023;
    if (roll < 140) Count(i) = 3 + (roll * roll) % 400;
  }
  Count(Bin(2, 2, 2)) = 900;
  for (int method = 1; method <= 6; ++method) {
    options_.palette_selection = static_cast<int16_t>(method);
    std::array<uint32_t, kColorTableSize> histogram;
    const uint32_t* counts = work_->histogram.counts;
    std::copy(counts, counts + kColorTableSize, histogram.begin());
    ASSERT_FALSE(Select().status) << method;
    ASSERT_TRUE(std::equal(histogram.begin(), histogram.end(), counts));
    const Palette palette = CurrentPalette();
    int previous_key = -1;
    for (const auto& entry : palette) {
      for (int gun : entry) EXPECT_EQ(gun % 17, 0) << method;
      const int key = BrightnessKey({static_cast<int16_t>(entry[0] / 17),
                                     static_cast<int16_t>(entry[1] / 17),
                                     static_cast<int16_t>(entry[2] / 17)});
      EXPECT_GE(key, previous_key) << method;
      previous_key = key;
    }
    // Enough candidates: sixteen different colours.
    Palette distinct = Sorted(palette);
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 16) << method;
    if (method == 2 || method >= 5) {
      // The one frequent colour is fixed.
      EXPECT_NE(std::find(palette.begin(), palette.end(), std::array<int, 3>{34, 34, 34}),
                palette.end())
          << method;
    }
  }
}

TEST_F(PaletteSelection, EqualBrightnessKeysKeepEntryOrder) {
  // Method 1: candidate order by count. (1, 1, 0) and (0, 0, 3) share key 9.
  options_.palette_selection = 1;
  Count(Bin(0, 0, 3)) = 90;
  Count(Bin(1, 1, 0)) = 80;
  Count(Bin(15, 15, 15)) = 100;
  ASSERT_FALSE(Select().status);
  // 14 copies of (15, 15, 15) last; (0, 0, 3) was filled before (1, 1, 0).
  EXPECT_EQ(CurrentPalette()[0], (std::array<int, 3>{0, 0, 51}));
  EXPECT_EQ(CurrentPalette()[1], (std::array<int, 3>{17, 17, 0}));

  Reset();
  options_.palette_selection = 1;
  Count(Bin(0, 0, 3)) = 80;
  Count(Bin(1, 1, 0)) = 90;
  Count(Bin(15, 15, 15)) = 100;
  ASSERT_FALSE(Select().status);
  EXPECT_EQ(CurrentPalette()[0], (std::array<int, 3>{17, 17, 0}));
  EXPECT_EQ(CurrentPalette()[1], (std::array<int, 3>{0, 0, 51}));
}

// ---------------------------------------------------------------------------
// Texts and the limit

TEST_F(PaletteSelection, StatisticsAndListingByInformationLevel) {
  options_.palette_selection = 1;
  Count(Bin(0, 0, 0)) = 400;     // frequent
  Count(Bin(15, 15, 15)) = 7;    // principal
  Count(Bin(15, 0, 0)) = 3;      // target
  Count(Bin(0, 0, 15)) = 1;      // used
  std::string listing;
  const std::vector<Color4> expected = {{0, 0, 0},    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},
                                        {0, 0, 0},    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},
                                        {0, 0, 0},    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},
                                        {0, 0, 0},    {0, 0, 0},  {15, 0, 0}, {15, 15, 15}};
  for (int e = 0; e < 16; ++e) {
    char line[64];
    std::snprintf(line, sizeof line, "Palette %2d = (%3d,%3d,%3d)\n", e, expected[e].r * 17,
                  expected[e].g * 17, expected[e].b * 17);
    listing += line;
  }
  const std::string statistics =
      Sjis("4096色中4色使用。うち対象3色、多頻度1色、主構成2色。\n");

  struct Case {
    int info_level;
    std::string output;
  };
  const Case cases[] = {{2, ""}, {3, listing}, {4, statistics + listing}};
  for (const Case& c : cases) {
    options_.info_level = static_cast<int16_t>(c.info_level);
    const SelectionRun run = Select();
    EXPECT_FALSE(run.status) << c.info_level;
    EXPECT_EQ(run.output, c.output) << c.info_level;
  }
  EXPECT_NE(listing.find("Palette 15 = (255,255,255)\n"), std::string::npos);
  EXPECT_NE(listing.find("Palette  0 = (  0,  0,  0)\n"), std::string::npos);
}

TEST_F(PaletteSelection, TooManyTargetsEndTheRunWithCodeZero) {
  // 320 x 240: Tc = 0, so every used colour is a target.
  SetImageSize(320, 240);
  for (int i = 0; i < 1024; ++i) Count(i * 4) = 1;
  options_.info_level = 4;
  SelectionRun run = Select();
  // The statistics come first; the fault's text is printed by whoever
  // reports it, through the formatted printer, and the text screen stays.
  EXPECT_EQ(run.output, Sjis("4096色中1024色使用。うち対象1024色、多頻度0色、主構成0色。\n"));
  ASSERT_TRUE(run.status);
  EXPECT_EQ(run.status->code, ExitCode::kNormal);
  EXPECT_EQ(run.status->printer, FaultPrinter::kFormatted);
  EXPECT_EQ(std::string(run.status->text), Sjis("このデータはパスなの。\n"));
  EXPECT_FALSE(run.status->restores_text_screen);
  EXPECT_EQ(CurrentPalette(), Palette(16, {0, 0, 0}));

  // One fewer target goes through.
  Count(0) = 0;
  options_.info_level = 1;
  run = Select();
  EXPECT_FALSE(run.status);
  EXPECT_EQ(run.output, "");
}

}  // namespace
