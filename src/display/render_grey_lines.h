// The grey kernels for several consecutive output lines at once. Error
// diffusion along one line is a chain (carried error, level, error, next
// pixel), so one line at a time runs at the latency of that chain. Line j
// needs from the line above only the entry that line wrote at the same
// pixel, so line j can run one pixel behind line j - 1: the fast variant
// (render_grey_sse2.cpp) keeps one line in each 16-bit lane, staggered, and
// passes the error below from lane to lane without going through the rows.
//
// Both kernels give what the line kernel (GreyLineKernel) gives on each line
// in turn: line j reads `first` as its current row and writes `second` when
// j is even, the other way round when j is odd, and leaves its indices in
// indices[j]. Only the first value (`r`) of each entry is read or written,
// and no entry at or past the line's pixel count.
#pragma once

#include <cstdint>

#include "display/renderer.h"

// The most lines one call reduces.
inline constexpr int32_t kGreyLinesMax = 16;

// Full size: line j reads rows[j], `columns` source columns, each `zoom`
// pixels (columns x zoom at most kErrorRowLength).
using GreyLinesKernel = void (*)(bool spread_source_error, const uint8_t* const* rows,
                                 int32_t count, int32_t columns, int32_t zoom, ErrorEntry* first,
                                 ErrorEntry* second, uint8_t* const* indices);
// Half size: pixel k of line j is the mean of the 2 x 2 samples at column 2k
// of upper[j] and lower[j].
using GreyHalfLinesKernel = void (*)(bool spread_source_error, const uint8_t* const* upper,
                                     const uint8_t* const* lower, int32_t count, int32_t pairs,
                                     ErrorEntry* first, ErrorEntry* second,
                                     uint8_t* const* indices);

// The plain ones: GreyLinePlain / GreyHalfLinePlain line after line
// (render_grey.cpp).
void GreyLinesPlain(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                    int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                    uint8_t* const* indices);
void GreyHalfLinesPlain(bool spread_source_error, const uint8_t* const* upper,
                        const uint8_t* const* lower, int32_t count, int32_t pairs,
                        ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);

// The fast ones: on x86-64 the lines staggered in SSE2 lanes, elsewhere the
// fast line kernel line after line (render_grey_sse2.cpp).
void GreyLinesFast(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                   int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                   uint8_t* const* indices);
void GreyHalfLinesFast(bool spread_source_error, const uint8_t* const* upper,
                       const uint8_t* const* lower, int32_t count, int32_t pairs,
                       ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
