// The colour line kernels with SSE2 (x86-64 only), the same indices and
// error rows as ColorLinePlain and its twins for every input.
//
// One 128-bit register holds one pixel of each of two lines, the three guns
// as 16-bit lanes: lanes 0 to 2 the first line's pixel q, lanes 4 to 6 the
// second line's pixel q - 1 (the pairing of ColorLinePairKernel). The quad
// kernels run two such registers, lines 2 and 3 two pixels behind lines 0
// and 1. The single-line kernels leave the upper half idle. The palette entry and its
// colour come in one lookup of ColorReduction::entries. A negative error
// limit (no carried value is ever applied) is left to the scalar fast
// kernels.
//
// Entries are read and written eight bytes at a time where the two bytes
// past the entry are written again later by the same call; at the last
// pixel of a line exactly the entry's six bytes are read and written, so no
// entry past the line is touched.
#pragma once

#include <cstdint>

#include "display/render_kernels.h"

#if defined(__x86_64__)

void ColorLineSse2(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                   int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices);
void ColorHalfLineSse2(const ColorReduction& reduction, const ColorRows& upper,
                       const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                       ErrorEntry* next, uint8_t* indices);
void ColorLinePairSse2(const ColorReduction& reduction, const ColorRows& row0,
                       const ColorRows& row1, int32_t columns, ErrorEntry* first,
                       ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void ColorHalfLinePairSse2(const ColorReduction& reduction, const ColorRows& upper0,
                           const ColorRows& lower0, const ColorRows& upper1,
                           const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void ColorLineQuadSse2(const ColorReduction& reduction, const ColorRows* rows, int32_t columns,
                       ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
void ColorHalfLineQuadSse2(const ColorReduction& reduction, const ColorRows* upper,
                           const ColorRows* lower, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* const* indices);

#endif
