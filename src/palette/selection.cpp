#include "palette/selection.h"

#include <algorithm>
#include <array>

#include "driver/termination.h"
#include "messages.h"
#include "palette/candidate_groups.h"
#include "palette/selection_thresholds.h"
#include "platform/os/console.h"
#include "program_state.h"

namespace {

constexpr int kPaletteEntries = 16;
constexpr int32_t kSeparationLimit = 25600;  // passes stop once D reaches it
constexpr int32_t kNoPairSeparation = 102400;
constexpr int kGunScale = 17;  // 4-bit gun to 0..255: 15 x 17 = 255
constexpr int kStatisticsLevel = 4;
constexpr int kListingLevel = 3;

Color4 Entry(int e) {
  const uint8_t* entry = program.analog_palette[e];
  return Color4{entry[0], entry[1], entry[2]};
}

void SetEntry(int e, Color4 c) {
  uint8_t* entry = program.analog_palette[e];
  entry[0] = static_cast<uint8_t>(c.r);
  entry[1] = static_cast<uint8_t>(c.g);
  entry[2] = static_cast<uint8_t>(c.b);
}

Color4 Candidate(int i) { return ColorFromCode(program.candidates[i].code); }

void PrintStatistics(const ColorClassCounts& classes) {
  Print(msg::kColorStatistics, classes.used, classes.target);
  Print(msg::kColorStatistics2, classes.frequent, classes.principal);
}

// Whether c lies farther than d from every one of entries 0 .. k - 1.
bool FartherThan(Color4 c, int k, int32_t d) {
  for (int e = 0; e < k; ++e) {
    if (PaletteDistance(c, Entry(e)) <= d) return false;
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
int32_t SmallestSeparation(int k0) {
  int32_t smallest = kNoPairSeparation;
  for (int e1 = k0; e1 < kPaletteEntries; ++e1) {
    for (int e2 = 0; e2 < e1; ++e2) {
      smallest = std::min(smallest, PaletteDistance(Entry(e1), Entry(e2)));
    }
  }
  return smallest;
}

// The distance from c to the nearest of entries 0 .. e - 1 (e >= 1).
int32_t NearestEntryDistance(Color4 c, int e) {
  int32_t nearest = PaletteDistance(c, Entry(0));
  for (int other = 1; other < e; ++other) {
    nearest = std::min(nearest, PaletteDistance(c, Entry(other)));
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

// Ascending brightness key, stable; then 4-bit guns to 0..255.
void OrderAndScalePalette() {
  std::array<Color4, kPaletteEntries> entries;
  for (int e = 0; e < kPaletteEntries; ++e) entries[e] = Entry(e);
  std::stable_sort(entries.begin(), entries.end(), [](const Color4& a, const Color4& b) {
    return BrightnessKey(a) < BrightnessKey(b);
  });
  for (int e = 0; e < kPaletteEntries; ++e) {
    const Color4 c = entries[e];
    SetEntry(e, Color4{static_cast<int16_t>(c.r * kGunScale), static_cast<int16_t>(c.g * kGunScale),
                       static_cast<int16_t>(c.b * kGunScale)});
  }
}

void ListPalette() {
  for (int e = 0; e < kPaletteEntries; ++e) {
    const uint8_t* entry = program.analog_palette[e];
    Print(msg::kPaletteListing, e, entry[0], entry[1], entry[2]);
  }
}

}  // namespace

void SelectPalette() {
  const SelectionThresholds thresholds = ComputeThresholds();
  const ColorClassCounts classes = CountColorClasses(thresholds);
  if (program.options.info_level >= kStatisticsLevel) PrintStatistics(classes);
  if (classes.target >= kMaxCandidates) {
    Print(msg::kTooManyColors);
    ExitRun(0);
  }
  const CandidateGroups groups = BuildCandidateGroups(thresholds);
  FillFreeEntries(groups);
  OrderAndScalePalette();
  if (program.options.info_level >= kListingLevel) ListPalette();
}
