// The FM-R display services over the software-interrupt service. DS and ES
// address program.bios; DI and the far pointer of PixelBlock are offsets in
// it. The block layouts are those of fmr_bios_abi.h; what goes in them:
//   PaletteBlock   one entry: register i, r, g, b
//   PixelBlock     planes p0..p3 in pixel_planes; x, y to x + 7, y
//   LineCopyBlock  left 0 to right screen_width - 1 of line i, to left 0 of line i - n
#include "display/fmr_display.h"

#include <cstddef>

#include "driver/termination.h"
#include "messages.h"
#include "platform/machine/bios.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/os/console.h"
#include "program_state.h"

namespace {

using namespace fmr_bios;

static_assert(sizeof(PaletteBlock) == kPaletteBlockSize);
static_assert(sizeof(PixelBlock) == kPixelBlockSize);
static_assert(sizeof(LineCopyBlock) == kLineCopyBlockSize);
static_assert(sizeof(BiosDataSegment::pixel_planes) == kPlaneCount);
static_assert(sizeof(BiosDataSegment::query_buffer) == kQueryBufferSize);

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
  PutWord(pixel, kPixelDataOffset, kPixelPlanesOffset);
  PutWord(pixel, kPixelDataSegment, kDataSegment);
  PutWord(pixel, kPixelZero, 0);

  uint8_t* copy = program.bios.line_copy_block.bytes;
  PutWord(copy, kCopyZero, 0);
  PutWord(copy, kCopyLeft, 0);
  PutSignedWord(copy, kCopyRight, Sub16(program.screen_width, 1));
  PutWord(copy, kCopyTargetZero, 0);
  PutWord(copy, kCopyTargetLeft, 0);
}

// One line copy of the scroll on the 1120 x 750 display: line i to i - n.
void CopyLineUp(int16_t i, int16_t n) {
  uint8_t* copy = program.bios.line_copy_block.bytes;
  PutSignedWord(copy, kCopyTop, i);
  PutSignedWord(copy, kCopyBottom, i);
  PutSignedWord(copy, kCopyTargetTop, Sub16(i, n));
  Registers in = Function(kCopyLines, kPlanarForm);
  in.di = kLineCopyBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kLineCopyError);
}

}  // namespace

void DetectScreenSize() {
  Registers in = Function(kQuerySystem);
  in.di = kQueryBufferOffset;
  CallBios(kSystemQueryInterrupt, in);
  bool narrow =
      (program.bios.query_buffer[kQueryDisplayTypeByte] & kDisplayTypeMask) == kNarrowDisplayType;
  program.screen_width = narrow ? kNarrowWidth : kWideWidth;
  program.screen_height = narrow ? kNarrowHeight : kWideHeight;
}

void InitDisplay(bool clear) {
  PresetBlocks();
  Registers init = Function(clear ? kInitializeAndClear : kInitializeKeepContent);
  if (!clear) {
    init.dx = static_cast<uint16_t>(program.screen_width);
    init.cx = static_cast<uint16_t>(program.screen_height);
  }
  CallBios(kGraphicsInterrupt, init);
  Registers setting = CallBios(kGraphicsInterrupt, Function(kGetDisplaySetting));
  if (setting.al() == kDisplaySettingUnset) {
    CallBios(kGraphicsInterrupt, Function(kSetDisplaySetting, kDisplaySettingOn));
  }
}

void ClearScreen() {
  CallBiosChecked(kGraphicsInterrupt, Function(kClearScreen), msg::kClearScreenError);
}

void SetPaletteEntry(int i, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* block = program.bios.palette_block.bytes;
  PutWord(block, kPaletteEntriesLength, static_cast<uint16_t>(kPaletteEntrySize));
  PutWord(block, kPaletteRegister, static_cast<uint16_t>(i));
  block[kPaletteZero] = 0;
  block[kPaletteRed] = r;
  block[kPaletteGreen] = g;
  block[kPaletteBlue] = b;
  Registers in = Function(kSetPalette);
  in.di = kPaletteBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kPaletteSetError);
}

void DrawPixelGroup(int16_t x, int16_t y, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
  uint8_t* block = program.bios.pixel_block.bytes;
  PutSignedWord(block, kPixelLeft, x);
  PutSignedWord(block, kPixelTop, y);
  PutSignedWord(block, kPixelRight, Add16(x, 7));
  PutSignedWord(block, kPixelBottom, y);
  uint8_t* planes = program.bios.pixel_planes;
  planes[0] = p0;
  planes[1] = p1;
  planes[2] = p2;
  planes[3] = p3;
  Registers in = Function(kDrawPixels, kPlanarForm);
  in.di = kPixelBlockOffset;
  CallBiosChecked(kGraphicsInterrupt, in, msg::kDrawPixelError);
}

void ScrollScreenUp(int16_t n) {
  if (program.screen_height < kWideHeight) {
    Registers in = Function(kScrollUp);
    in.dx = 0;
    in.cx = static_cast<uint16_t>(n);
    CallBiosChecked(kGraphicsInterrupt, in, msg::kScrollError);
    return;
  }
  for (int16_t i = n; i < program.screen_height; ++i) CopyLineUp(i, n);
}

void SetConsoleMode(uint8_t mode) { CallBios(kConsoleInterrupt, Function(kSetConsoleMode, mode)); }

void RestoreTextScreen() { SetConsoleMode(kTextConsoleMode); }
