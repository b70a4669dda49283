// The FM-R display services over the software-interrupt service. DS and ES
// address the display's BiosDataSegment; DI and the far pointer of PixelBlock
// are offsets in it. After a failed call (Display::fault) only the console's
// calls reach the BIOS. The block layouts are those of fmr_bios_abi.h; what
// goes in them:
//   PaletteBlock   one entry: register i, r, g, b
//   PixelBlock     planes p0..p3 in pixel_planes; x, y to x + 7, y
//   LineCopyBlock  left 0 to right screen_width - 1 of line i, to left 0 of line i - n
#include "display/fmr_display.h"

#include <cstddef>

#include "common/word_arith.h"
#include "messages.h"
#include "platform/machine/bios.h"
#include "platform/machine/bios_inline.h"
#include "platform/machine/fmr_bios_abi.h"

namespace {

using namespace fmr_bios;

static_assert(sizeof(PaletteBlock) == kPaletteBlockSize);
static_assert(sizeof(PixelBlock) == kPixelBlockSize);
static_assert(sizeof(LineCopyBlock) == kLineCopyBlockSize);
static_assert(sizeof(BiosDataSegment::pixel_planes) == kPlaneCount);
static_assert(sizeof(BiosDataSegment::query_buffer) == kQueryBufferSize);

constexpr uint16_t kPaletteBlockOffset = offsetof(BiosDataSegment, palette_block);
constexpr uint16_t kLineCopyBlockOffset = offsetof(BiosDataSegment, line_copy_block);
constexpr uint16_t kPixelPlanesOffset = offsetof(BiosDataSegment, pixel_planes);
constexpr uint16_t kQueryBufferOffset = offsetof(BiosDataSegment, query_buffer);

inline Registers Function(uint8_t ah, uint8_t al = 0) {
  Registers regs{};
  regs.set_ah(ah);
  regs.set_al(al);
  return regs;
}

inline Registers CallBios(Display& display, uint8_t number, const Registers& in) {
  Registers out{};
  CallSoftwareInterrupt(number, in, out, &display.bios, sizeof display.bios);
  return out;
}

// The failed call's AH, DX and CX (signed) in the display's fault.
void KeepCallFault(Display& display, const Registers& out, const FaultText& message) {
  display.fault = RunFault(message, int{out.ah()}, int{static_cast<int16_t>(out.dx)},
                           int{static_cast<int16_t>(out.cx)});
}

// A nonzero AH is kept as the display's fault: the message with the returned
// AH, DX and CX (signed), the text screen restored, exit code 4.
inline void CallBiosChecked(Display& display, uint8_t number, const Registers& in,
                            const FaultText& message) {
  const Registers out = CallBios(display, number, in);
  if (out.ah() != kSuccess) KeepCallFault(display, out, message);
}

void PresetBlocks(Display& display) {
  uint8_t* pixel = display.bios.pixel_block.bytes;
  PutWord(pixel, kPixelDataOffset, kPixelPlanesOffset);
  PutWord(pixel, kPixelDataSegment, kDataSegment);
  PutWord(pixel, kPixelZero, 0);

  uint8_t* copy = display.bios.line_copy_block.bytes;
  PutWord(copy, kCopyZero, 0);
  PutWord(copy, kCopyLeft, 0);
  PutSignedWord(copy, kCopyRight, Sub16(display.screen_width, 1));
  PutWord(copy, kCopyTargetZero, 0);
  PutWord(copy, kCopyTargetLeft, 0);
}

}  // namespace

void DetectScreenSize(Display& display) {
  if (display.fault) return;
  Registers in = Function(kQuerySystem);
  in.di = kQueryBufferOffset;
  CallBios(display, kSystemQueryInterrupt, in);
  bool narrow =
      (display.bios.query_buffer[kQueryDisplayTypeByte] & kDisplayTypeMask) == kNarrowDisplayType;
  const ScreenSize size = narrow ? kSmallScreen : kLargeScreen;
  display.screen_width = size.width;
  display.screen_height = size.height;
}

void InitDisplay(Display& display, bool clear) {
  if (display.fault) return;
  PresetBlocks(display);
  Registers init = Function(clear ? kInitializeAndClear : kInitializeKeepContent);
  if (!clear) {
    init.dx = static_cast<uint16_t>(display.screen_width);
    init.cx = static_cast<uint16_t>(display.screen_height);
  }
  CallBios(display, kGraphicsInterrupt, init);
  Registers setting = CallBios(display, kGraphicsInterrupt, Function(kGetDisplaySetting));
  if (setting.al() == kDisplaySettingUnset) {
    CallBios(display, kGraphicsInterrupt, Function(kSetDisplaySetting, kDisplaySettingOn));
  }
}

void ClearScreen(Display& display) {
  if (display.fault) return;
  CallBiosChecked(display, kGraphicsInterrupt, Function(kClearScreen), fault_text::kClearScreenError);
}

void SetPaletteEntry(Display& display, int i, uint8_t r, uint8_t g, uint8_t b) {
  if (display.fault) return;
  uint8_t* block = display.bios.palette_block.bytes;
  PutWord(block, kPaletteEntriesLength, static_cast<uint16_t>(kPaletteEntrySize));
  PutWord(block, kPaletteRegister, static_cast<uint16_t>(i));
  block[kPaletteZero] = 0;
  block[kPaletteRed] = r;
  block[kPaletteGreen] = g;
  block[kPaletteBlue] = b;
  Registers in = Function(kSetPalette);
  in.di = kPaletteBlockOffset;
  CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kPaletteSetError);
}

void fmr_display_detail::KeepDrawPixelFault(Display& display, const Registers& out) {
  KeepCallFault(display, out, fault_text::kDrawPixelError);
}

void ScrollScreenUp(Display& display, int16_t n) {
  if (display.fault) return;
  if (display.screen_height < kLargeScreen.height) {
    Registers in = Function(kScrollUp);
    in.dx = 0;
    in.cx = static_cast<uint16_t>(n);
    CallBiosChecked(display, kGraphicsInterrupt, in, fault_text::kScrollError);
    return;
  }
  Registers in = Function(kCopyLines, kPlanarForm);
  in.di = kLineCopyBlockOffset;
  Registers out{};
  if (!CallLineCopiesOfScroll(in, display.bios.line_copy_block.bytes, n, display.screen_height,
                              out, &display.bios, sizeof display.bios)) {
    KeepCallFault(display, out, fault_text::kLineCopyError);
  }
}

void SetConsoleMode(Display& display, uint8_t mode) {
  CallBios(display, kConsoleInterrupt, Function(kSetConsoleMode, mode));
}

void RestoreTextScreen(Display& display) { SetConsoleMode(display, kTextConsoleMode); }
