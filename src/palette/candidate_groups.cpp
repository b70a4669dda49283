#include "palette/candidate_groups.h"

#include <algorithm>

#include "palette/palette_distance.h"
#include "program_state.h"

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
constexpr int kPaletteEntries = 16;

const SelectionMethod& CurrentMethod() {
  int method = program.options.palette_selection;
  if (method < 1 || method > 6) method = kDefaultMethod;  // the palette file never comes here
  return kMethods[method - 1];
}

bool PassesFirstGroup(int32_t count, const SelectionMethod& method,
                      const SelectionThresholds& t) {
  return method.first_group == FirstGroupTest::kTarget ? IsTarget(count, t)
                                                       : IsPrincipal(count, t);
}

int32_t SecondGroupWeight(uint16_t code, SecondGroupKey key) {
  const Color4 c = ColorFromCode(code);
  return key == SecondGroupKey::kWeightA ? ColorWeightA(c) : ColorWeightB(c);
}

void AddCandidate(CandidateGroups& groups, int index, int32_t key) {
  if (groups.count >= kMaxCandidates) return;  // the limit test keeps the list shorter
  program.candidates[groups.count] = PaletteCandidate{static_cast<uint16_t>(index), key};
  ++groups.count;
}

void AddFixedEntry(CandidateGroups& groups, int index) {
  if (groups.fixed_count >= kPaletteEntries) return;  // a full palette takes no more
  const Color4 c = ColorFromCode(static_cast<uint16_t>(index));
  uint8_t* entry = program.analog_palette[groups.fixed_count];
  entry[0] = static_cast<uint8_t>(c.r);
  entry[1] = static_cast<uint8_t>(c.g);
  entry[2] = static_cast<uint8_t>(c.b);
  ++groups.fixed_count;
}

// Fixed entries and the first group, in bin order.
void CollectFirstGroup(CandidateGroups& groups, const SelectionMethod& method,
                       const SelectionThresholds& t) {
  for (int index = 0; index < kColorTableSize; ++index) {
    const int32_t count = BinCount(index);
    if (method.fixes_frequent && IsFrequent(count, t)) {
      AddFixedEntry(groups, index);
    } else if (PassesFirstGroup(count, method, t)) {
      AddCandidate(groups, index, count);
    }
  }
  groups.first_count = groups.count;
}

// The targets that took no earlier place, in bin order.
void CollectSecondGroup(CandidateGroups& groups, const SelectionMethod& method,
                        const SelectionThresholds& t) {
  if (method.second_group == SecondGroupKey::kNone) return;
  for (int index = 0; index < kColorTableSize; ++index) {
    const int32_t count = BinCount(index);
    if (method.fixes_frequent && IsFrequent(count, t)) continue;
    if (PassesFirstGroup(count, method, t) || !IsTarget(count, t)) continue;
    AddCandidate(groups, index,
                 SecondGroupWeight(static_cast<uint16_t>(index), method.second_group));
  }
}

// Key descending; stable, so equal keys keep bin order.
void SortByKeyDescending(PaletteCandidate* begin, PaletteCandidate* end) {
  std::stable_sort(begin, end, [](const PaletteCandidate& a, const PaletteCandidate& b) {
    return a.key > b.key;
  });
}

}  // namespace

CandidateGroups BuildCandidateGroups(const SelectionThresholds& t) {
  const SelectionMethod& method = CurrentMethod();
  CandidateGroups groups{0, 0, 0};
  CollectFirstGroup(groups, method, t);
  CollectSecondGroup(groups, method, t);
  PaletteCandidate* list = program.candidates;
  SortByKeyDescending(list, list + groups.first_count);
  SortByKeyDescending(list + groups.first_count, list + groups.count);
  return groups;
}
