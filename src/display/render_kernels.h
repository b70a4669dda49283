// The line kernels of the renderers and the plane packer, and the slot the
// renderers call them through. A line kernel reduces consecutive output
// lines: it reads each line's samples and the error row left by the line
// above, writes the error row for the line below and one palette index
// (0 to 15) per displayed pixel; drawing the indices is left to
// DrawIndexLine (pixel_group.h), which packs them through the packer.
//
// Every kernel has a reference body, one pixel at a time through
// ReduceColorPixel / ReduceGreyPixel as error_rows.h describes, the oracle of
// the tests, and a vector body that gives the same indices and rows for
// every input. The vector bodies run several lines at once, each line one
// pixel behind the line above (line j needs from line j - 1 only the entry
// that line wrote at the same pixel), so that the chains of several lines
// advance side by side: up to 16 lines of full-size colour (one a 16-bit
// lane) and of grey, four of half-size colour.
//
// All line kernels share the roles of the rows: line j of a call reads
// `first` as its current row and writes `second` when j is even, the other
// way round when j is odd, and leaves its indices in indices[j]. No entry at
// or past a line's pixel count is read or written.
#pragma once

#include <cstdint>
#include <span>

#include "display/renderer.h"

// The most lines one call of a line kernel reduces.
inline constexpr int32_t kRenderLinesMax = 16;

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

// The three planes of one source row.
struct ColorRows {
  const uint8_t* red;
  const uint8_t* green;
  const uint8_t* blue;
};

// Full size: line j reads rows[j], `columns` source columns, each `zoom`
// pixels (columns x zoom at most kErrorRowLength - 1).
using ColorLinesBody = void(const ColorReduction& reduction, const ColorRows* rows,
                            int32_t count, int32_t columns, int32_t zoom, ErrorEntry* first,
                            ErrorEntry* second, uint8_t* const* indices);
// Half size: pixel k of line j is the mean of the 2 x 2 samples at column
// 2k of upper[j] and lower[j].
using ColorHalfLinesBody = void(const ColorReduction& reduction, const ColorRows* upper,
                                const ColorRows* lower, int32_t count, int32_t pairs,
                                ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
// The grey kernels read and write the first value (`r`) of each ErrorEntry
// alone; the rest as the colour ones, on plane 0.
using GreyLinesBody = void(bool spread_source_error, const uint8_t* const* rows, int32_t count,
                           int32_t columns, int32_t zoom, ErrorEntry* first, ErrorEntry* second,
                           uint8_t* const* indices);
using GreyHalfLinesBody = void(bool spread_source_error, const uint8_t* const* upper,
                               const uint8_t* const* lower, int32_t count, int32_t pairs,
                               ErrorEntry* first, ErrorEntry* second, uint8_t* const* indices);
// The plane bytes of `groups` groups of eight indices (group g from
// indices[8g]; the bits above bit 3 of each index play no part): planes[g]
// holds plane k in byte k, the group's first pixel in bit 7.
using GroupPackerBody = void(const uint8_t* indices, int32_t groups, uint32_t* planes);

using ColorLinesKernel = ColorLinesBody*;
using ColorHalfLinesKernel = ColorHalfLinesBody*;
using GreyLinesKernel = GreyLinesBody*;
using GreyHalfLinesKernel = GreyHalfLinesBody*;
using GroupPacker = GroupPackerBody*;

struct RenderKernels {
  ColorLinesKernel color_lines;
  ColorHalfLinesKernel color_half_lines;
  GreyLinesKernel grey_lines;
  GreyHalfLinesKernel grey_half_lines;
  GroupPacker pack_groups;
};

// The reference bodies: one line after another, one pixel at a time
// (render_color.cpp, render_grey.cpp, pixel_group.cpp).
ColorLinesBody ColorLinesReference;
ColorHalfLinesBody ColorHalfLinesReference;
GreyLinesBody GreyLinesReference;
GreyHalfLinesBody GreyHalfLinesReference;
GroupPackerBody PackGroupsReference;

// The vector bodies: full-size colour, grey and the plane packer written
// with Highway and compiled for each x86 instruction set
// (render_color_vector.cpp, render_grey_vector.cpp, pixel_group_vector.cpp:
// one row per set this build compiled, named by Highway's target bit,
// widest first); half-size colour SSE2 on x86-64, where it runs faster than
// the same written with Highway, and the reference elsewhere
// (render_color_sse2.cpp).
struct ColorLinesOfTarget {
  int64_t target;
  ColorLinesKernel color_lines;
};
std::span<const ColorLinesOfTarget> ColorLinesVectorBodies();
struct GroupPackerOfTarget {
  int64_t target;
  GroupPacker pack_groups;
};
std::span<const GroupPackerOfTarget> GroupPackerVectorBodies();
struct GreyLinesOfTarget {
  int64_t target;
  GreyLinesKernel grey_lines;
  GreyHalfLinesKernel grey_half_lines;
};
std::span<const GreyLinesOfTarget> GreyLinesVectorBodies();
ColorHalfLinesBody ColorHalfLinesVector;

// The kernels the renderers call. The vector bodies (full-size colour, grey
// and the packer: the reference) until the driver puts its choice in force,
// once, at start-up (driver/kernel_choice.h).
const RenderKernels& RenderKernelsInForce();
void PutRenderKernelsInForce(const RenderKernels& kernels);
