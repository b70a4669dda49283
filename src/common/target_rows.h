// The rows of a vector file's per-target table (see target_table.h), one
// for each x86 instruction set this build compiles the file's body for,
// widest first, then the closing empty row. Included in the file's
// HWY_ONCE part, after Highway's foreach_target.h has compiled the body for
// every set. `bodies` is a macro of one argument, the namespace Highway
// gave a set's body (N_AVX2 ...), naming the row's entry points in order:
//
//   #define STORE_BODIES(N) N::StoreRgb1x1, N::StoreGrey
//   constexpr StoresOfTarget kBodies[] = {MIRUKA_TARGET_ROWS(STORE_BODIES)};
#pragma once

// Every x86 target this build compiles has its row.
static_assert((HWY_TARGETS & HWY_AVX3_DL) == 0, "a target without a row");

#if HWY_TARGETS & HWY_AVX3
#define MIRUKA_AVX3_ROW(bodies) {HWY_AVX3, bodies(N_AVX3)},
#else
#define MIRUKA_AVX3_ROW(bodies)
#endif
#if HWY_TARGETS & HWY_AVX2
#define MIRUKA_AVX2_ROW(bodies) {HWY_AVX2, bodies(N_AVX2)},
#else
#define MIRUKA_AVX2_ROW(bodies)
#endif
#if HWY_TARGETS & HWY_SSE4
#define MIRUKA_SSE4_ROW(bodies) {HWY_SSE4, bodies(N_SSE4)},
#else
#define MIRUKA_SSE4_ROW(bodies)
#endif
#if HWY_TARGETS & HWY_SSSE3
#define MIRUKA_SSSE3_ROW(bodies) {HWY_SSSE3, bodies(N_SSSE3)},
#else
#define MIRUKA_SSSE3_ROW(bodies)
#endif

#define MIRUKA_TARGET_ROWS(bodies) \
  MIRUKA_AVX3_ROW(bodies) MIRUKA_AVX2_ROW(bodies) MIRUKA_SSE4_ROW(bodies) MIRUKA_SSSE3_ROW(bodies) {}
