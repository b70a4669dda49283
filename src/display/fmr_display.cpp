// The FM-R display services over the software-interrupt service. DS and ES
// address program.bios; DI and the far pointer of PixelBlock are offsets in
// it. Parameter blocks are little-endian byte for byte:
//   PaletteBlock   0-1 word 6 (the entry's byte count); 2-3 entry; 4 zero; 5 r; 6 g; 7 b
//   PixelBlock     0-3 far pointer (offset, segment) to p0..p3; 4, 5 zero;
//                  6-7 x; 8-9 y; 10-11 x + 7; 12-13 y
//   LineCopyBlock  0, 1 zero; 2-3 left 0; 4-5 line i; 6-7 right screen_width - 1;
//                  8-9 line i; 10, 11 zero; 12-13 target left 0; 14-15 target line i - n
#include "display/fmr_display.h"

#include <cstddef>

#include "driver/termination.h"
#include "messages.h"
#include "platform/machine/bios.h"
#include "platform/os/console.h"
#include "program_state.h"

namespace {

constexpr uint8_t kConsoleInterrupt = 0x91;
constexpr uint8_t kGraphicsInterrupt = 0x92;
constexpr uint8_t kQueryInterrupt = 0xAF;

constexpr int16_t kWideWidth = 1120;
constexpr int16_t kWideHeight = 750;
constexpr int16_t kNarrowWidth = 640;
constexpr int16_t kNarrowHeight = 400;

constexpr int kDisplayErrorExitCode = 4;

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

inline Registers CallBios(uint8_t number, const Registers& in) {
  Registers out{};
  SoftwareInterrupt(number, in, out, &program.bios, sizeof program.bios);
  return out;
}

// The message with the returned AH, DX and CX (signed), then the end of the
// run with the text screen restored.
[[noreturn]] void FailDisplayCall(const char* message, const Registers& out) {
  Print(message, int{out.ah()}, int{static_cast<int16_t>(out.dx)},
        int{static_cast<int16_t>(out.cx)});
  FailRun(kDisplayErrorExitCode);
}

inline void CallBiosChecked(uint8_t number, const Registers& in, const char* message) {
  Registers out = CallBios(number, in);
  if (out.ah() != 0) FailDisplayCall(message, out);
}

void PresetBlocks() {
  uint8_t* pixel = program.bios.pixel_block.bytes;
  PutWord(pixel, 0, kPixelPlanesOffset);
  PutWord(pixel, 2, kDataSegment);
  pixel[4] = 0;
  pixel[5] = 0;

  uint8_t* copy = program.bios.line_copy_block.bytes;
  copy[0] = 0;
  copy[1] = 0;
  PutWord(copy, 2, uint16_t{0});
  PutWord(copy, 6, Sub16(program.screen_width, 1));
  copy[10] = 0;
  copy[11] = 0;
  PutWord(copy, 12, uint16_t{0});
}

// One line copy of the scroll on the 1120 x 750 display: line i to i - n.
void CopyLineUp(int16_t i, int16_t n) {
  uint8_t* copy = program.bios.line_copy_block.bytes;
  PutWord(copy, 4, i);
  PutWord(copy, 8, i);
  PutWord(copy, 14, Sub16(i, n));
  Registers in = Function(0x87, 3);
  in.di = kLineCopyBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kLineCopyError);
}

}  // namespace

void DetectScreenSize() {
  Registers in = Function(0x05);
  in.di = kQueryBufferOffset;
  CallBios(kQueryInterrupt, in);
  bool narrow = (program.bios.query_buffer[3] & 0x03) == 0x01;
  program.screen_width = narrow ? kNarrowWidth : kWideWidth;
  program.screen_height = narrow ? kNarrowHeight : kWideHeight;
}

void InitDisplay(bool clear) {
  PresetBlocks();
  Registers init = Function(clear ? 0x80 : 0x81);
  if (!clear) {
    init.dx = static_cast<uint16_t>(program.screen_width);
    init.cx = static_cast<uint16_t>(program.screen_height);
  }
  CallBios(kGraphicsInterrupt, init);
  Registers setting = CallBios(kGraphicsInterrupt, Function(0xF8));
  if (setting.al() == 0) CallBios(kGraphicsInterrupt, Function(0xF9, 1));
}

void ClearScreen() { CallBiosChecked(kGraphicsInterrupt, Function(0x84), msg::kClearScreenError); }

void SetPaletteEntry(int i, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* block = program.bios.palette_block.bytes;
  PutWord(block, 0, uint16_t{6});
  PutWord(block, 2, static_cast<uint16_t>(i));
  block[4] = 0;
  block[5] = r;
  block[6] = g;
  block[7] = b;
  Registers in = Function(0x83);
  in.di = kPaletteBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kPaletteSetError);
}

void DrawPixelGroup(int16_t x, int16_t y, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
  uint8_t* block = program.bios.pixel_block.bytes;
  PutWord(block, 6, x);
  PutWord(block, 8, y);
  PutWord(block, 10, Add16(x, 7));
  PutWord(block, 12, y);
  uint8_t* planes = program.bios.pixel_planes;
  planes[0] = p0;
  planes[1] = p1;
  planes[2] = p2;
  planes[3] = p3;
  Registers in = Function(0x86, 3);
  in.di = kPixelBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kDrawPixelError);
}

void ScrollScreenUp(int16_t n) {
  if (program.screen_height < kWideHeight) {
    Registers in = Function(0x7B);
    in.dx = 0;
    in.cx = static_cast<uint16_t>(n);
    CallBiosChecked(kGraphicsInterrupt, in, msg::kScrollError);
    return;
  }
  for (int16_t i = n; i < program.screen_height; ++i) CopyLineUp(i, n);
}

void SetConsoleMode(uint8_t mode) { CallBios(kConsoleInterrupt, Function(0x01, mode)); }

void RestoreTextScreen() { SetConsoleMode(0); }
