// The FM-R display services over the software-interrupt service. DS and ES
// address the display's BiosDataSegment; DI and the far pointer of PixelBlock
// are offsets in it. After a failed call (Display::fault) only the console's
// calls reach the BIOS. Parameter blocks are little-endian byte for byte:
//   PaletteBlock   0-1 word 6 (the entry's byte count); 2-3 entry; 4 zero; 5 r; 6 g; 7 b
//   PixelBlock     0-3 far pointer (offset, segment) to p0..p3; 4, 5 zero;
//                  6-7 x; 8-9 y; 10-11 x + 7; 12-13 y
//   LineCopyBlock  0, 1 zero; 2-3 left 0; 4-5 line i; 6-7 right screen_width - 1;
//                  8-9 line i; 10, 11 zero; 12-13 target left 0; 14-15 target line i - n
#include "display/fmr_display.h"

#include <cstddef>

#include "common/word_arith.h"
#include "messages.h"
#include "platform/machine/bios.h"

namespace {

constexpr uint8_t kConsoleInterrupt = 0x91;
constexpr uint8_t kGraphicsInterrupt = 0x92;
constexpr uint8_t kQueryInterrupt = 0xAF;

constexpr uint16_t kPaletteBlockOffset = offsetof(BiosDataSegment, palette_block);
constexpr uint16_t kPixelBlockOffset = offsetof(BiosDataSegment, pixel_block);
constexpr uint16_t kLineCopyBlockOffset = offsetof(BiosDataSegment, line_copy_block);
constexpr uint16_t kPixelPlanesOffset = offsetof(BiosDataSegment, pixel_planes);
constexpr uint16_t kQueryBufferOffset = offsetof(BiosDataSegment, query_buffer);

inline void PutWord(uint8_t* bytes, int at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutWord(uint8_t* bytes, int at, int16_t value) {
  PutWord(bytes, at, static_cast<uint16_t>(value));
}

inline Registers Function(uint8_t ah, uint8_t al = 0) {
  Registers regs{};
  regs.set_ah(ah);
  regs.set_al(al);
  return regs;
}

inline Registers CallBios(Display& display, uint8_t number, const Registers& in) {
  Registers out{};
  SoftwareInterrupt(number, in, out, &display.bios, sizeof display.bios);
  return out;
}

// A nonzero AH is kept as the display's fault: the message with the returned
// AH, DX and CX (signed), the text screen restored, exit code 4.
inline void CallBiosChecked(Display& display, uint8_t number, const Registers& in,
                            const FaultText& message) {
  Registers out = CallBios(display, number, in);
  if (out.ah() != 0) {
    display.fault = RunFault(message, int{out.ah()}, int{static_cast<int16_t>(out.dx)},
                             int{static_cast<int16_t>(out.cx)});
  }
}

void PresetBlocks(Display& display) {
  uint8_t* pixel = display.bios.pixel_block.bytes;
  PutWord(pixel, 0, kPixelPlanesOffset);
  PutWord(pixel, 2, kDataSegment);
  pixel[4] = 0;
  pixel[5] = 0;

  uint8_t* copy = display.bios.line_copy_block.bytes;
  copy[0] = 0;
  copy[1] = 0;
  PutWord(copy, 2, uint16_t{0});
  PutWord(copy, 6, Sub16(display.screen_width, 1));
  copy[10] = 0;
  copy[11] = 0;
  PutWord(copy, 12, uint16_t{0});
}

// One line copy of the scroll on the 1120 x 750 display: line i to i - n.
void CopyLineUp(Display& display, int16_t i, int16_t n) {
  uint8_t* copy = display.bios.line_copy_block.bytes;
  PutWord(copy, 4, i);
  PutWord(copy, 8, i);
  PutWord(copy, 14, Sub16(i, n));
  Registers in = Function(0x87, 3);
  in.di = kLineCopyBlockOffset;
  CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kLineCopyError);
}

}  // namespace

void DetectScreenSize(Display& display) {
  if (display.fault) return;
  Registers in = Function(0x05);
  in.di = kQueryBufferOffset;
  CallBios(display, kQueryInterrupt, in);
  bool narrow = (display.bios.query_buffer[3] & 0x03) == 0x01;
  const ScreenSize size = narrow ? kSmallScreen : kLargeScreen;
  display.screen_width = size.width;
  display.screen_height = size.height;
}

void InitDisplay(Display& display, bool clear) {
  if (display.fault) return;
  PresetBlocks(display);
  Registers init = Function(clear ? 0x80 : 0x81);
  if (!clear) {
    init.dx = static_cast<uint16_t>(display.screen_width);
    init.cx = static_cast<uint16_t>(display.screen_height);
  }
  CallBios(display, kGraphicsInterrupt, init);
  Registers setting = CallBios(display, kGraphicsInterrupt, Function(0xF8));
  if (setting.al() == 0) CallBios(display, kGraphicsInterrupt, Function(0xF9, 1));
}

void ClearScreen(Display& display) {
  if (display.fault) return;
  CallBiosChecked(display, kGraphicsInterrupt, Function(0x84), fault_text::kClearScreenError);
}

void SetPaletteEntry(Display& display, int i, uint8_t r, uint8_t g, uint8_t b) {
  if (display.fault) return;
  uint8_t* block = display.bios.palette_block.bytes;
  PutWord(block, 0, uint16_t{6});
  PutWord(block, 2, static_cast<uint16_t>(i));
  block[4] = 0;
  block[5] = r;
  block[6] = g;
  block[7] = b;
  Registers in = Function(0x83);
  in.di = kPaletteBlockOffset;
  CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kPaletteSetError);
}

void DrawPixelGroup(Display& display, int16_t x, int16_t y, uint8_t p0, uint8_t p1, uint8_t p2,
                    uint8_t p3) {
  if (display.fault) return;
  uint8_t* block = display.bios.pixel_block.bytes;
  PutWord(block, 6, x);
  PutWord(block, 8, y);
  PutWord(block, 10, Add16(x, 7));
  PutWord(block, 12, y);
  uint8_t* planes = display.bios.pixel_planes;
  planes[0] = p0;
  planes[1] = p1;
  planes[2] = p2;
  planes[3] = p3;
  Registers in = Function(0x86, 3);
  in.di = kPixelBlockOffset;
  CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kDrawPixelError);
}

void ScrollScreenUp(Display& display, int16_t n) {
  if (display.fault) return;
  if (display.screen_height < kLargeScreen.height) {
    Registers in = Function(0x7B);
    in.dx = 0;
    in.cx = static_cast<uint16_t>(n);
    CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kScrollError);
    return;
  }
  for (int16_t i = n; i < display.screen_height && !display.fault; ++i) CopyLineUp(display, i, n);
}

void SetConsoleMode(Display& display, uint8_t mode) {
  CallBios(display, kConsoleInterrupt, Function(0x01, mode));
}

void RestoreTextScreen(Display& display) { SetConsoleMode(display, 0); }
