// The candidate groups of palette selection: one pass over the histogram in
// bin order per group, each colour tested against the thresholds of the
// chosen method; then a stable sort of each group by its key, descending.
#include "palette/candidate_groups.h"

#include <algorithm>

#include "palette/palette_distance.h"

namespace {

enum class FirstGroupTest { kTarget, kPrincipal };
enum class SecondGroupKey { kNone, kWeightA, kWeightB };

// One row per method: a colour goes to the first place whose test it passes.
// The second group always takes the targets left over.
struct SelectionMethod {
  bool fixes_frequent;  // frequent colours become fixed entries
  FirstGroupTest first_group;
  SecondGroupKey second_group;
};

constexpr SelectionMethod kMethods[6] = {
    {false, FirstGroupTest::kTarget, SecondGroupKey::kNone},
    {true, FirstGroupTest::kTarget, SecondGroupKey::kNone},
    {false, FirstGroupTest::kPrincipal, SecondGroupKey::kWeightA},
    {false, FirstGroupTest::kPrincipal, SecondGroupKey::kWeightB},
    {true, FirstGroupTest::kPrincipal, SecondGroupKey::kWeightA},
    {true, FirstGroupTest::kPrincipal, SecondGroupKey::kWeightB},
};
constexpr int kDefaultMethod = 5;

const SelectionMethod& MethodOf(int16_t palette_selection) {
  int method = palette_selection;
  if (method < 1 || method > 6) method = kDefaultMethod;  // the palette file never comes here
  return kMethods[method - 1];
}

bool PassesFirstGroup(int32_t count, const SelectionMethod& method,
                      const SelectionThresholds& t) {
  return method.first_group == FirstGroupTest::kTarget ? IsTarget(count, t)
                                                       : IsPrincipal(count, t);
}

// What the collection works on: the histogram it reads, the list and the
// palette it writes, and how far each is filled.
struct Collection {
  const ColorHistogram& histogram;
  PaletteCandidate* candidates;
  AnalogPalette& palette;
  const SelectionMethod& method;
  const SelectionThresholds& t;
  int16_t axis_weight;
  CandidateGroups groups;

  int32_t SecondGroupWeight(uint16_t code) const {
    const Color4 c = ColorFromCode(code);
    return method.second_group == SecondGroupKey::kWeightA ? ColorWeightA(c, axis_weight)
                                                           : ColorWeightB(c);
  }

  void AddCandidate(int index, int32_t key) {
    if (groups.count >= kMaxCandidates) return;  // the limit test keeps the list shorter
    candidates[groups.count] = PaletteCandidate{static_cast<uint16_t>(index), key};
    ++groups.count;
  }

  void AddFixedEntry(int index) {
    if (groups.fixed_count >= kPaletteEntries) return;  // a full palette takes no more
    const Color4 c = ColorFromCode(static_cast<uint16_t>(index));
    uint8_t* entry = palette.entries[groups.fixed_count];
    entry[0] = static_cast<uint8_t>(c.r);
    entry[1] = static_cast<uint8_t>(c.g);
    entry[2] = static_cast<uint8_t>(c.b);
    ++groups.fixed_count;
  }

  // Fixed entries and the first group, in bin order.
  void CollectFirstGroup() {
    for (int index = 0; index < kColorTableSize; ++index) {
      const int32_t count = BinCount(histogram, index);
      if (method.fixes_frequent && IsFrequent(count, t)) {
        AddFixedEntry(index);
      } else if (PassesFirstGroup(count, method, t)) {
        AddCandidate(index, count);
      }
    }
    groups.first_count = groups.count;
  }

  // The targets that took no earlier place, in bin order.
  void CollectSecondGroup() {
    if (method.second_group == SecondGroupKey::kNone) return;
    for (int index = 0; index < kColorTableSize; ++index) {
      const int32_t count = BinCount(histogram, index);
      if (method.fixes_frequent && IsFrequent(count, t)) continue;
      if (PassesFirstGroup(count, method, t) || !IsTarget(count, t)) continue;
      AddCandidate(index, SecondGroupWeight(static_cast<uint16_t>(index)));
    }
  }
};

// Key descending; stable, so equal keys keep bin order.
void SortByKeyDescending(PaletteCandidate* begin, PaletteCandidate* end) {
  std::stable_sort(begin, end, [](const PaletteCandidate& a, const PaletteCandidate& b) {
    return a.key > b.key;
  });
}

}  // namespace

CandidateGroups BuildCandidateGroups(PaletteWork& work, const SelectionInputs& inputs,
                                     const SelectionThresholds& t, AnalogPalette& palette) {
  const ViewerOptions& options = *inputs.options;
  Collection collection{work.histogram, work.candidates, palette,
                        MethodOf(options.palette_selection), t, options.axis_weight,
                        CandidateGroups{0, 0, 0}};
  collection.CollectFirstGroup();
  collection.CollectSecondGroup();
  const CandidateGroups groups = collection.groups;
  PaletteCandidate* list = work.candidates;
  SortByKeyDescending(list, list + groups.first_count);
  SortByKeyDescending(list + groups.first_count, list + groups.count);
  return groups;
}
