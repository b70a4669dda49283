// Palette selection: thresholds and colour classes from the histogram, the
// fixed entries and candidate groups of the method, then the greedy fill of
// the free entries under a rising separation D, and finally the entries
// ordered by brightness and scaled to 8 bits per gun.
#include "palette/selection.h"

#include <algorithm>
#include <array>

#include "messages.h"
#include "palette/candidate_groups.h"
#include "palette/selection_thresholds.h"
#include "platform/os/console.h"

namespace {

constexpr int32_t kSeparationLimit = 25600;  // passes stop once D reaches it
constexpr int32_t kNoPairSeparation = 102400;
constexpr int kStatisticsLevel = 4;
constexpr int kListingLevel = 3;

void PrintStatistics(const ColorClassCounts& classes) {
  Print(msg::kColorStatistics, classes.used, classes.target);
  Print(msg::kColorStatistics2, classes.frequent, classes.principal);
}

// The fill of the free entries: the palette (4-bit guns until it is
// scaled), the sorted candidate list and the distance's axis weight.
class PaletteFill {
 public:
  PaletteFill(AnalogPalette& palette, const PaletteCandidate* candidates, int16_t axis_weight)
      : palette_(palette), candidates_(candidates), axis_weight_(axis_weight) {}

  void FillFreeEntries(const CandidateGroups& groups) {
    const int n = groups.count;
    int k0 = groups.fixed_count;
    if (k0 >= kPaletteEntries) return;
    if (n == 0) {
      FillWithoutCandidates(k0);
      return;
    }
    int start = 0;
    if (k0 == 0) {  // the seed: the first candidate opens the palette
      SetEntry(0, Candidate(0));
      start = 1;
      k0 = 1;
    }
    RunSeparationPasses(k0, start, n);
  }

 private:
  Color4 Entry(int e) const {
    const uint8_t* entry = palette_.entries[e];
    return Color4{entry[0], entry[1], entry[2]};
  }

  void SetEntry(int e, Color4 c) {
    uint8_t* entry = palette_.entries[e];
    entry[0] = static_cast<uint8_t>(c.r);
    entry[1] = static_cast<uint8_t>(c.g);
    entry[2] = static_cast<uint8_t>(c.b);
  }

  Color4 Candidate(int i) const { return ColorFromCode(candidates_[i].code); }

  int32_t Distance(Color4 first, Color4 second) const {
    return PaletteDistance(first, second, axis_weight_);
  }

  // Whether c lies farther than d from every one of entries 0 .. k - 1.
  bool FartherThan(Color4 c, int k, int32_t d) const {
    for (int e = 0; e < k; ++e) {
      if (Distance(c, Entry(e)) <= d) return false;
    }
    return true;
  }

  // One pass of the greedy walk under separation d; returns the entries filled.
  int WalkCandidates(int k0, int start, int n, int32_t d) {
    int k = k0;
    for (int i = start; i < n && k < kPaletteEntries; ++i) {
      const Color4 c = Candidate(i);
      if (FartherThan(c, k, d)) SetEntry(k++, c);
    }
    return k;
  }

  // The smallest distance between an entry chosen by the walk and any entry
  // before it.
  int32_t SmallestSeparation(int k0) const {
    int32_t smallest = kNoPairSeparation;
    for (int e1 = k0; e1 < kPaletteEntries; ++e1) {
      for (int e2 = 0; e2 < e1; ++e2) {
        smallest = std::min(smallest, Distance(Entry(e1), Entry(e2)));
      }
    }
    return smallest;
  }

  // The distance from c to the nearest of entries 0 .. e - 1 (e >= 1).
  int32_t NearestEntryDistance(Color4 c, int e) const {
    int32_t nearest = Distance(c, Entry(0));
    for (int other = 1; other < e; ++other) {
      nearest = std::min(nearest, Distance(c, Entry(other)));
    }
    return nearest;
  }

  // Entries k .. 15, each the candidate farthest from the entries before it;
  // candidate 0 when none is farther than 0. Needs k >= 1 and n >= 1.
  void FillFarthest(int k, int n) {
    for (int e = k; e < kPaletteEntries; ++e) {
      int chosen = 0;
      int32_t farthest = 0;
      for (int i = 0; i < n; ++i) {
        const int32_t nearest = NearestEntryDistance(Candidate(i), e);
        if (nearest > farthest) {
          farthest = nearest;
          chosen = i;
        }
      }
      SetEntry(e, Candidate(chosen));
    }
  }

  // The passes under a rising separation: each full pass raises D above the
  // one before, so the loop ends.
  void RunSeparationPasses(int k0, int start, int n) {
    int32_t d = 1;
    while (d < kSeparationLimit) {
      const int k = WalkCandidates(k0, start, n, d);
      if (k < kPaletteEntries) {
        FillFarthest(k, n);
        return;
      }
      d = SmallestSeparation(k0);
    }
  }

  // Without candidates the free entries repeat entry 0, or are black when the
  // palette is empty.
  void FillWithoutCandidates(int k0) {
    const Color4 filler = k0 > 0 ? Entry(0) : Color4{0, 0, 0};
    for (int e = k0; e < kPaletteEntries; ++e) SetEntry(e, filler);
  }

  AnalogPalette& palette_;
  const PaletteCandidate* candidates_;
  int16_t axis_weight_;
};

// Ascending brightness key, stable; then 4-bit guns to 0..255.
void OrderAndScalePalette(AnalogPalette& palette) {
  std::array<Color4, kPaletteEntries> entries;
  for (int e = 0; e < kPaletteEntries; ++e) {
    const uint8_t* entry = palette.entries[e];
    entries[e] = Color4{entry[0], entry[1], entry[2]};
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Color4& a, const Color4& b) {
    return BrightnessKey(a) < BrightnessKey(b);
  });
  for (int e = 0; e < kPaletteEntries; ++e) {
    const Color4 c = entries[e];
    uint8_t* entry = palette.entries[e];
    entry[0] = LevelOf4Bit(c.r);
    entry[1] = LevelOf4Bit(c.g);
    entry[2] = LevelOf4Bit(c.b);
  }
}

void ListPalette(const AnalogPalette& palette) {
  for (int e = 0; e < kPaletteEntries; ++e) {
    const uint8_t* entry = palette.entries[e];
    Print(msg::kPaletteListing, e, entry[0], entry[1], entry[2]);
  }
}

}  // namespace

Status SelectPalette(PaletteWork& work, const SelectionInputs& inputs, AnalogPalette& palette) {
  const ViewerOptions& options = *inputs.options;
  const SelectionThresholds thresholds = ComputeThresholds(inputs);
  const ColorClassCounts classes = CountColorClasses(work.histogram, thresholds);
  if (options.info_level >= kStatisticsLevel) PrintStatistics(classes);
  // The count goes with the stop for its reason on standard error.
  if (classes.target >= kMaxCandidates) {
    return EarlyFault(fault_text::kTooManyColors, classes.target);
  }
  const CandidateGroups groups = BuildCandidateGroups(work, inputs, thresholds, palette);
  PaletteFill(palette, work.candidates, options.axis_weight).FillFreeEntries(groups);
  OrderAndScalePalette(palette);
  if (options.info_level >= kListingLevel) ListPalette(palette);
  return std::nullopt;
}
