// The two ErrorRows of error diffusion. For every output line one is the
// current row (errors arriving at this line) and the other the next row
// (errors for the line below); their roles swap at every line, all through
// the picture and from band to band, and neither is ever cleared as a whole.
// Entries hold eight times the error, so spreading 3/8, 3/8 and 2/8 is a
// multiplication by 3 or 2 and applying it one arithmetic shift:
//
//          q-1    q      q+1
//   line          d      3d
//   below         3d     2d          (nothing below left)
//
// The shares that stay on the line travel with the scan, in a GunCarry, and
// never pass through the rows: pixel q's carried value is current[q], as the
// line above left it, plus 3 d(q-1); its entry below is written once, as
// 2 d(q-1) + 3 d(q), which is what clearing it and adding both shares gives.
// The entry just past the line's end would take a share that is never read,
// so it is not kept.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/word_arith.h"
#include "display/renderer.h"

struct ErrorLine {
  const ErrorEntry* current;
  ErrorEntry* next;
};

// Swaps the roles of the two rows for a new output line.
inline ErrorLine BeginErrorLine(ErrorRows& errors) {
  errors.current = errors.current == 0 ? 1 : 0;
  return {errors.rows[errors.current], errors.rows[errors.current ^ 1]};
}

// The rows of line j of a line kernel's call (render_kernels.h): `first`
// is the current row of the even lines and the next row of the odd ones.
inline ErrorLine ErrorLineOfCall(int32_t j, ErrorEntry* first, ErrorEntry* second) {
  return j % 2 == 0 ? ErrorLine{first, second} : ErrorLine{second, first};
}

// The rows of the next `count` output lines, which a line kernel reduces in
// one call: the current row of the first line and the other one. The roles
// swap once per line, as BeginErrorLine swaps them.
struct LineGroupRows {
  ErrorEntry* first;
  ErrorEntry* second;
};

inline LineGroupRows BeginErrorLines(ErrorRows& errors, int32_t count) {
  const ErrorLine line = BeginErrorLine(errors);
  const LineGroupRows rows{errors.rows[errors.current], line.next};
  for (int32_t j = 1; j < count; ++j) BeginErrorLine(errors);
  return rows;
}

// What the previous pixel of the line passes on, on one gun: 3d to this
// pixel, 2d to this pixel's entry below.
struct GunCarry {
  int32_t right = 0;
  int32_t below_right = 0;
};

// The carried value of pixel q: current[q] plus the left neighbour's share,
// on 16 bits.
inline int16_t CarriedError(int16_t from_above, const GunCarry& carry) {
  return Wrap16(from_above + carry.right);
}

// The error d of pixel q: 3d below, 3d to the right, 2d below right.
inline void SpreadError(int32_t d, int16_t& below, GunCarry& carry) {
  below = Wrap16(carry.below_right + 3 * d);
  carry.right = 3 * d;
  carry.below_right = 2 * d;
}

// A carried value applied to a level: level + carried / 8 rounded towards
// minus infinity, clamped to 0..255.
inline int32_t ApplyCarriedError(int32_t level, int16_t carried) {
  return std::clamp<int32_t>(level + ShiftRightArith(carried, 3), 0, 255);
}
