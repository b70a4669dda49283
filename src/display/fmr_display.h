// The FM-R display services. Only these operations call the BIOS, through
// the software-interrupt service, with the parameter blocks of the
// BiosDataSegment. A nonzero AH returned to ClearScreen, SetPaletteEntry,
// DrawPixelGroup or ScrollScreenUp is fatal: the fault (message with AH, DX,
// CX; RestoreTextScreen; exit code 4) is kept in Display::fault, and from
// then on no further BIOS call is made but the console's (so the screen stays
// as the failed call left it), until the driver passes the fault on.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fault.h"
#include "common/screen_size.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_inline.h"
#include "platform/machine/fmr_bios_abi.h"

// FM-R BIOS parameter blocks, byte for byte (little-endian words).
struct PaletteBlock {
  uint8_t bytes[8];
};
struct PixelBlock {
  uint8_t bytes[14];
};
struct LineCopyBlock {
  uint8_t bytes[16];
};

// What the display services hand to the BIOS: DS and ES address this record,
// and the offsets in DI and in the far pointer of PixelBlock count from its
// first byte.
struct BiosDataSegment {
  PaletteBlock palette_block;
  PixelBlock pixel_block;
  LineCopyBlock line_copy_block;
  uint8_t pixel_planes[4];   // p0 to p3 of DrawPixelGroup
  uint8_t query_buffer[16];  // DetectScreenSize
};

struct Display {
  int16_t screen_width = 0;
  int16_t screen_height = 0;
  BiosDataSegment bios{};
  Status fault;  // the first failed BIOS call
};

// INT AFh AH=05h: 640 x 400 when byte 3 of the query ends in binary 01,
// else 1120 x 750.
void DetectScreenSize(Display& display);

// clear: INT 92h AH=80h; else AH=81h with DX, CX the screen size. Then
// AH=F8h and, if it returns AL=0, AH=F9h AL=1. Presets the fixed fields of
// PixelBlock and LineCopyBlock.
void InitDisplay(Display& display, bool clear);

void ClearScreen(Display& display);

// Register i shows r, g, b (levels 0..255; the display uses the high 4 bits).
void SetPaletteEntry(Display& display, int i, uint8_t r, uint8_t g, uint8_t b);

// Pixels x to x + 7 of line y: bit k of a pixel's colour index is its bit in
// pk, bit 7 being pixel x. `planes` holds pk in byte k (bits 8k to 8k + 7).
inline void DrawPixelGroup(Display& display, int16_t x, int16_t y, uint32_t planes);
inline void DrawPixelGroup(Display& display, int16_t x, int16_t y, uint8_t p0, uint8_t p1,
                           uint8_t p2, uint8_t p3) {
  DrawPixelGroup(display, x, y,
                 uint32_t{p0} | (uint32_t{p1} << 8) | (uint32_t{p2} << 16) | (uint32_t{p3} << 24));
}

// Moves the screen up n lines.
void ScrollScreenUp(Display& display, int16_t n);

void SetConsoleMode(Display& display, uint8_t mode);

// Console mode 0: the text console is given back.
void RestoreTextScreen(Display& display);

// ---------------------------------------------------------------------------
// DrawPixelGroup, inline: the renderers call it for every eight pixels.

namespace fmr_display_detail {

// The fault of a failed DrawPixelGroup: the point-drawing message with the
// returned AH, DX and CX.
void KeepDrawPixelFault(Display& display, const Registers& out);

static_assert(std::endian::native == std::endian::little, "blocks hold little-endian words");

inline constexpr uint16_t kPixelBlockOffset = offsetof(BiosDataSegment, pixel_block);

}  // namespace fmr_display_detail

inline void DrawPixelGroup(Display& display, int16_t x, int16_t y, uint32_t planes) {
  using namespace fmr_bios;
  if (display.fault) return;
  // Left, top, right, bottom: four little-endian words at kPixelLeft.
  static_assert(kPixelTop == kPixelLeft + 2 && kPixelRight == kPixelLeft + 4 &&
                kPixelBottom == kPixelLeft + 6);
  const uint64_t edges = uint64_t{static_cast<uint16_t>(x)} |
                         (uint64_t{static_cast<uint16_t>(y)} << 16) |
                         (uint64_t{static_cast<uint16_t>(x + 7)} << 32) |
                         (uint64_t{static_cast<uint16_t>(y)} << 48);
  std::memcpy(display.bios.pixel_block.bytes + kPixelLeft, &edges, sizeof edges);
  std::memcpy(display.bios.pixel_planes, &planes, sizeof planes);
  Registers in{};
  in.ax = static_cast<uint16_t>((kDrawPixels << 8) | kPlanarForm);
  in.di = fmr_display_detail::kPixelBlockOffset;
  Registers out;
  CallSoftwareInterrupt(kGraphicsInterrupt, in, out, &display.bios, sizeof display.bios);
  if (out.ah() != kSuccess) [[unlikely]] fmr_display_detail::KeepDrawPixelFault(display, out);
}
