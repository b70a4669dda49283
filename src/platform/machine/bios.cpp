// The emulated FM-R BIOS: decodes the registers and the parameter blocks in
// the caller's data segment and carries the functions out on the emulated
// screen. Every block is bounds-checked against the data segment before it
// is read; a block that does not lie inside it ends the call with
// AH = kBadParameterBlock and nothing done. Otherwise the BIOS never fails,
// except when a test has armed the fault control (FailNextBiosCall).
//
// Functions (anything else returns AH = 0 and does nothing):
//   INT 91h AH=01h  console mode AL; mode 0 gives the console back
//   INT 92h AH=80h  initialise and clear      AH=81h initialise, keep content
//           AH=83h  palette (DI: PaletteBlock) AH=84h clear
//           AH=86h AL=3  pixels from planes (DI: PixelBlock)
//           AH=7Bh  scroll up CX lines          AH=87h AL=3 line copy (DI: LineCopyBlock)
//           AH=F8h  AL = display setting       AH=F9h display setting = AL
//   INT AFh AH=05h  system query into the 16 bytes at DI
#include "platform/machine/bios.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/emulated_screen.h"
#include "platform/testing/platform_state.h"

namespace {

constexpr uint8_t kConsoleInterrupt = 0x91;
constexpr uint8_t kGraphicsInterrupt = 0x92;
constexpr uint8_t kQueryInterrupt = 0xAF;

constexpr uint8_t kBadParameterBlock = 0x02;

constexpr std::size_t kQueryBufferSize = 16;
constexpr std::size_t kPixelBlockSize = 14;
constexpr std::size_t kLineCopyBlockSize = 16;
constexpr std::size_t kPaletteEntrySize = 6;  // index word, zero, r, g, b
constexpr int kPlaneCount = 4;

// Byte 3 of the query: the display type in its low two bits.
constexpr uint8_t kNarrowDisplayType = 0x01;  // 640 x 400
constexpr uint8_t kWideDisplayType = 0x02;    // 1120 x 750

// The caller's data segment; every access goes through Holds first.
struct DataSegment {
  uint8_t* bytes;
  std::size_t size;

  bool Holds(std::size_t offset, std::size_t length) const {
    return offset <= size && length <= size - offset;
  }
  uint16_t Word(std::size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  int16_t SignedWord(std::size_t offset) const { return static_cast<int16_t>(Word(offset)); }
};

bool ApplyArmedFault(uint8_t number, Registers& regs) {
  BiosFault& fault = Platform().bios_fault;
  if (!fault.armed || fault.number != number || fault.function != regs.ah()) return false;
  fault.armed = false;
  regs.set_ah(fault.returned_ah);
  regs.dx = fault.dx;
  regs.cx = fault.cx;
  return true;
}

void Console(Registers& regs) {
  if (regs.ah() == 0x01) SetEmulatedConsoleMode(regs.al());
  regs.set_ah(0);
}

void SystemQuery(Registers& regs, const DataSegment& ds) {
  if (regs.ah() != 0x05) {
    regs.set_ah(0);
    return;
  }
  if (!ds.Holds(regs.di, kQueryBufferSize)) {
    regs.set_ah(kBadParameterBlock);
    return;
  }
  uint8_t* buffer = ds.bytes + regs.di;
  std::memset(buffer, 0, kQueryBufferSize);
  buffer[3] = TheScreen().height < 750 ? kNarrowDisplayType : kWideDisplayType;
  regs.set_ah(0);
}

// PaletteBlock: word byte count of the entries that follow, then per entry
// index word, zero, r, g, b (levels 0 to 255; the register keeps the high
// 4 bits).
uint8_t SetPalette(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, 2)) return kBadParameterBlock;
  uint16_t length = ds.Word(block);
  if (!ds.Holds(block + 2u, length)) return kBadParameterBlock;
  for (std::size_t entry = block + 2u; entry + kPaletteEntrySize <= block + 2u + length;
       entry += kPaletteEntrySize) {
    const uint8_t* e = ds.bytes + entry;
    SetEmulatedRegister(ds.Word(entry), e[3] >> 4, e[4] >> 4, e[5] >> 4);
  }
  return 0;
}

// PixelBlock: far pointer (offset, segment) to the plane data, two zero
// bytes, then left, top, right, bottom. The data holds the four planes one
// after the other, each (right - left + 8) / 8 bytes per line, line by line.
uint8_t DrawPixels(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, kPixelBlockSize)) return kBadParameterBlock;
  uint16_t data = ds.Word(block);
  if (ds.Word(block + 2u) != kDataSegment) return kBadParameterBlock;
  int left = ds.SignedWord(block + 6u);
  int top = ds.SignedWord(block + 8u);
  int right = ds.SignedWord(block + 10u);
  int bottom = ds.SignedWord(block + 12u);
  if (right < left || bottom < top) return 0;
  std::size_t line_bytes = static_cast<std::size_t>(right - left + 8) / 8;
  std::size_t plane_bytes = line_bytes * static_cast<std::size_t>(bottom - top + 1);
  if (!ds.Holds(data, kPlaneCount * plane_bytes)) return kBadParameterBlock;

  const uint8_t* planes = ds.bytes + data;
  for (int y = top; y <= bottom; ++y) {
    std::size_t line_start = static_cast<std::size_t>(y - top) * line_bytes;
    for (std::size_t column = 0; column < line_bytes; ++column) {
      std::size_t at = line_start + column;
      uint8_t group[kPlaneCount] = {planes[at], planes[plane_bytes + at],
                                    planes[2 * plane_bytes + at], planes[3 * plane_bytes + at]};
      int x = left + static_cast<int>(column) * 8;
      DrawEmulatedPixelGroup(x, y, group, std::min(8, right - x + 1));
    }
  }
  return 0;
}

// LineCopyBlock: two zero bytes, source left, top, right, bottom, two zero
// bytes, target left, top. Moving up copies top down; moving down bottom up,
// so that an overlapping copy reads each line before it is overwritten.
uint8_t CopyLines(const DataSegment& ds, uint16_t block) {
  if (!ds.Holds(block, kLineCopyBlockSize)) return kBadParameterBlock;
  int left = ds.SignedWord(block + 2u);
  int top = ds.SignedWord(block + 4u);
  int right = ds.SignedWord(block + 6u);
  int bottom = ds.SignedWord(block + 8u);
  int target_left = ds.SignedWord(block + 12u);
  int target_top = ds.SignedWord(block + 14u);
  int shift = target_top - top;
  if (shift <= 0) {
    for (int y = top; y <= bottom; ++y) {
      CopyEmulatedLineSpan(left, right, y, target_left, y + shift);
    }
  } else {
    for (int y = bottom; y >= top; --y) {
      CopyEmulatedLineSpan(left, right, y, target_left, y + shift);
    }
  }
  return 0;
}

// Functions that read or change pixels or registers, before which the screen
// file is consulted.
bool TouchesScreen(uint8_t function) {
  switch (function) {
    case 0x7B: case 0x80: case 0x81: case 0x83: case 0x84: case 0x86: case 0x87:
      return true;
    default:
      return false;
  }
}

void Graphics(Registers& regs, const DataSegment& ds) {
  uint8_t function = regs.ah();
  if (TouchesScreen(function)) LoadScreenContentOnce();
  uint8_t result = 0;
  switch (function) {
    case 0x80:
    case 0x84:
      ClearEmulatedScreen();
      break;
    case 0x83:
      result = SetPalette(ds, regs.di);
      break;
    case 0x86:
      if (regs.al() == 3) result = DrawPixels(ds, regs.di);
      break;
    case 0x7B:
      MoveEmulatedLinesUp(regs.cx);
      break;
    case 0x87:
      if (regs.al() == 3) result = CopyLines(ds, regs.di);
      break;
    case 0xF8:
      regs.set_al(TheScreen().display_setting);
      break;
    case 0xF9:
      TheScreen().display_setting = regs.al();
      break;
    default:  // 81h keeps the content; unlisted functions do nothing
      break;
  }
  regs.set_ah(result);
}

}  // namespace

void SoftwareInterrupt(uint8_t number, const Registers& in, Registers& out, void* data_segment,
                       std::size_t data_segment_size) {
  Registers regs = in;
  DataSegment ds{static_cast<uint8_t*>(data_segment),
                 data_segment != nullptr ? data_segment_size : 0};
  if (!ApplyArmedFault(number, regs)) {
    switch (number) {
      case kConsoleInterrupt:
        Console(regs);
        break;
      case kGraphicsInterrupt:
        Graphics(regs, ds);
        break;
      case kQueryInterrupt:
        SystemQuery(regs, ds);
        break;
      default:
        regs.set_ah(0);
        break;
    }
  }
  out = regs;
}
