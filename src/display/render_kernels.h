// The line kernels of the renderers and the one place that chooses between
// their variants. A kernel reduces one output line: it reads the line's
// samples and the current error row, writes the next error row and one
// palette index (0 to 15) per displayed pixel; drawing the indices is left
// to DrawIndexLine (pixel_group.h).
//
// Each kernel comes in a plain version, the reference (one pixel at a time
// through ReduceColorPixel / ReduceGreyPixel, as error_rows.h describes),
// and a fast one that keeps the error state in locals and takes the palette
// entry and its colour in one lookup; on x86-64 the "sse2" variant runs the
// colour kernels on 16-bit lanes (render_color_sse2.h). All give the same
// indices and rows for every input. The variant is chosen once, at the first
// call: the one named by MIRUKA_KERNELS ("plain", "fast", "sse2") when it
// names one, otherwise the fastest. Tests run each through
// SupportedRenderKernels and UseRenderKernels.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "display/render_grey_lines.h"
#include "display/renderer.h"

// What the colour kernels read besides the samples. `entries` is the
// palette entry and its colour of each colour-table cell (BuildEntryColors).
struct ColorReduction {
  const uint8_t* map;            // InverseColorMap::nearest
  const uint8_t (*palette)[3];   // AnalogPalette::entries
  const uint64_t* entries;       // 16-bit fields: the entry's r, g, b, then the entry
  int32_t error_limit;           // -e
  bool spread_source_error;      // -s1, -s2: the source colour's own difference
};

// The table of ColorReduction::entries for a map and a palette: cell i holds
// the r, g, b of entry map[i] & 15 in bits 0, 16 and 32 and the entry in bit
// 48 on: one 64-bit load gives the colour as four 16-bit lanes.
void BuildEntryColors(const uint8_t* map, const uint8_t (*palette)[3], uint64_t* entries);
inline constexpr uint64_t EntryColor(uint32_t entry, const uint8_t* shown) {
  return uint64_t{shown[0]} | (uint64_t{shown[1]} << 16) | (uint64_t{shown[2]} << 32) |
         (uint64_t{entry} << 48);
}

// The three planes of one source row (full size) or of two rows (half size).
struct ColorRows {
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
};

// Full size: each of `columns` source columns gives `zoom` pixels.
using ColorLineKernel = void (*)(const ColorReduction& reduction, const ColorRows& row,
                                 int32_t columns, int32_t zoom, const ErrorEntry* current,
                                 ErrorEntry* next, uint8_t* indices);
// Half size: pixel k is the mean of the 2 x 2 samples at column 2k.
using ColorHalfLineKernel = void (*)(const ColorReduction& reduction, const ColorRows& upper,
                                     const ColorRows& lower, int32_t pairs,
                                     const ErrorEntry* current, ErrorEntry* next,
                                     uint8_t* indices);
// Two consecutive output lines at full size without zoom (`rows` columns of
// row0, then of row1) or at half size (the pairs of upper0/lower0, then of
// upper1/lower1): the same as the line kernel on the first line with `first`
// the current row and `second` the next, then on the second line with the
// roles swapped. The fast version runs the second line one pixel behind the
// first, so that the two carried errors advance side by side.
using ColorLinePairKernel = void (*)(const ColorReduction& reduction, const ColorRows& row0,
                                     const ColorRows& row1, int32_t columns, ErrorEntry* first,
                                     ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
using ColorHalfLinePairKernel = void (*)(const ColorReduction& reduction, const ColorRows& upper0,
                                         const ColorRows& lower0, const ColorRows& upper1,
                                         const ColorRows& lower1, int32_t pairs,
                                         ErrorEntry* first, ErrorEntry* second,
                                         uint8_t* indices0, uint8_t* indices1);
// Four consecutive output lines, line l from rows[l] (full size) or from
// upper[l] and lower[l] (half size) into indices[l]: the same as the pair
// kernel on lines 0 and 1, then on lines 2 and 3, with the same two rows.
// The SSE2 version runs each line one pixel behind the one above it.
using ColorLineQuadKernel = void (*)(const ColorReduction& reduction, const ColorRows* rows,
                                     int32_t columns, ErrorEntry* first, ErrorEntry* second,
                                     uint8_t* const* indices);
using ColorHalfLineQuadKernel = void (*)(const ColorReduction& reduction, const ColorRows* upper,
                                         const ColorRows* lower, int32_t pairs,
                                         ErrorEntry* first, ErrorEntry* second,
                                         uint8_t* const* indices);
// The grey kernels use the first value (`r`) of each ErrorEntry alone.
using GreyLineKernel = void (*)(bool spread_source_error, const uint8_t* samples, int32_t columns,
                                int32_t zoom, const ErrorEntry* current, ErrorEntry* next,
                                uint8_t* indices);
using GreyHalfLineKernel = void (*)(bool spread_source_error, const uint8_t* upper,
                                    const uint8_t* lower, int32_t pairs,
                                    const ErrorEntry* current, ErrorEntry* next,
                                    uint8_t* indices);

void ColorLineQuadPlain(const ColorReduction& reduction, const ColorRows* rows, int32_t columns,
                        ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
void ColorLineQuadFast(const ColorReduction& reduction, const ColorRows* rows, int32_t columns,
                       ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
void ColorHalfLineQuadPlain(const ColorReduction& reduction, const ColorRows* upper,
                            const ColorRows* lower, int32_t pairs, ErrorEntry* first,
                            ErrorEntry* second, uint8_t* const* indices);
void ColorHalfLineQuadFast(const ColorReduction& reduction, const ColorRows* upper,
                           const ColorRows* lower, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* const* indices);

struct RenderKernels {
  const char* name;
  ColorLineKernel color_line;
  ColorHalfLineKernel color_half_line;
  ColorLinePairKernel color_line_pair;
  ColorHalfLinePairKernel color_half_line_pair;
  GreyLineKernel grey_line;
  GreyHalfLineKernel grey_half_line;
  // Several grey lines at once (render_grey_lines.h); a variant that names
  // none takes the fast ones.
  GreyLinesKernel grey_lines = GreyLinesFast;
  GreyHalfLinesKernel grey_half_lines = GreyHalfLinesFast;
  // Four colour lines at once; a variant that names none takes the fast ones.
  ColorLineQuadKernel color_line_quad = ColorLineQuadFast;
  ColorHalfLineQuadKernel color_half_line_quad = ColorHalfLineQuadFast;
};

// The variants of each kernel (render_color.cpp, render_grey.cpp).
void ColorLinePlain(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                    int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices);
void ColorLineFast(const ColorReduction& reduction, const ColorRows& row, int32_t columns,
                   int32_t zoom, const ErrorEntry* current, ErrorEntry* next, uint8_t* indices);
void ColorHalfLinePlain(const ColorReduction& reduction, const ColorRows& upper,
                        const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                        ErrorEntry* next, uint8_t* indices);
void ColorHalfLineFast(const ColorReduction& reduction, const ColorRows& upper,
                       const ColorRows& lower, int32_t pairs, const ErrorEntry* current,
                       ErrorEntry* next, uint8_t* indices);
void ColorLinePairPlain(const ColorReduction& reduction, const ColorRows& row0,
                        const ColorRows& row1, int32_t columns, ErrorEntry* first,
                        ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void ColorLinePairFast(const ColorReduction& reduction, const ColorRows& row0,
                       const ColorRows& row1, int32_t columns, ErrorEntry* first,
                       ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void ColorHalfLinePairPlain(const ColorReduction& reduction, const ColorRows& upper0,
                            const ColorRows& lower0, const ColorRows& upper1,
                            const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                            ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void ColorHalfLinePairFast(const ColorReduction& reduction, const ColorRows& upper0,
                           const ColorRows& lower0, const ColorRows& upper1,
                           const ColorRows& lower1, int32_t pairs, ErrorEntry* first,
                           ErrorEntry* second, uint8_t* indices0, uint8_t* indices1);
void GreyLinePlain(bool spread_source_error, const uint8_t* samples, int32_t columns, int32_t zoom,
                   const ErrorEntry* current, ErrorEntry* next, uint8_t* indices);
void GreyLineFast(bool spread_source_error, const uint8_t* samples, int32_t columns, int32_t zoom,
                  const ErrorEntry* current, ErrorEntry* next, uint8_t* indices);
void GreyHalfLinePlain(bool spread_source_error, const uint8_t* upper, const uint8_t* lower,
                       int32_t pairs, const ErrorEntry* current, ErrorEntry* next,
                       uint8_t* indices);
void GreyHalfLineFast(bool spread_source_error, const uint8_t* upper, const uint8_t* lower,
                      int32_t pairs, const ErrorEntry* current, ErrorEntry* next,
                      uint8_t* indices);

// The variants, the plain one first; the last is the fastest.
std::span<const RenderKernels> SupportedRenderKernels();

// The variant of that name, or null.
const RenderKernels* RenderKernelsNamed(std::string_view name);

// The choice made at the first call: MIRUKA_KERNELS when it names a variant
// (null or anything else: the fastest).
const RenderKernels& ChooseRenderKernels(const char* requested);

// Puts `kernels` in force for every later line (tests).
void UseRenderKernels(const RenderKernels& kernels);

namespace render_kernels_internal {
extern std::atomic<const RenderKernels*> active;
const RenderKernels& ChooseAtFirstCall();
}  // namespace render_kernels_internal

// The variant in force; the first call chooses it.
inline const RenderKernels& ActiveRenderKernels() {
  const RenderKernels* kernels = render_kernels_internal::active.load(std::memory_order_relaxed);
  return kernels != nullptr ? *kernels : render_kernels_internal::ChooseAtFirstCall();
}
