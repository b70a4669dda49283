// The FM-R BIOS interface as the display services use it: interrupt numbers,
// function codes, console modes, and the byte layout of the parameter blocks.
// Both sides include this header: the caller (display/fmr_display.cpp) that
// fills the blocks and the emulator (platform/machine/bios.cpp) that reads
// them.
//
// Registers: the function code goes in AH, its sub-function or mode in AL;
// DI holds the offset of a parameter block or buffer in the data segment
// (DS = ES). A nonzero AH on return is a failure.
//
// Parameter blocks, little-endian words, byte offsets:
//
//   PaletteBlock (8 bytes; INT 92h AH=83h)
//      0-1  byte count of the entries that follow (6: one entry)
//      2-3  palette register, 0 to 15
//      4    zero
//      5    r    6  g    7  b      levels 0 to 255; the display keeps the high 4 bits
//
//   PixelBlock (14 bytes; INT 92h AH=86h AL=3)
//      0-3  far pointer (offset, segment) to the plane data: four planes one
//           after the other, each (right - left + 8) / 8 bytes per line
//      4-5  zero
//      6-7  left    8-9  top    10-11  right    12-13  bottom
//
//   LineCopyBlock (16 bytes; INT 92h AH=87h AL=3)
//      0-1  zero
//      2-3  source left    4-5  source top    6-7  source right    8-9  source bottom
//      10-11  zero
//      12-13  target left  14-15  target top
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fmr_bios {

// ---------------------------------------------------------------------------
// Interrupts

inline constexpr uint8_t kConsoleInterrupt = 0x91;
inline constexpr uint8_t kGraphicsInterrupt = 0x92;
inline constexpr uint8_t kSystemQueryInterrupt = 0xAF;

// ---------------------------------------------------------------------------
// INT 91h: console

inline constexpr uint8_t kSetConsoleMode = 0x01;  // AL: the mode

// Console modes.
inline constexpr uint8_t kTextConsoleMode = 0;   // the text console is given back
inline constexpr uint8_t kPictureShownMode = 5;  // the graphics screen is shown

// ---------------------------------------------------------------------------
// INT 92h: graphics

inline constexpr uint8_t kScrollUp = 0x7B;            // DX = 0, CX = line count
inline constexpr uint8_t kInitializeAndClear = 0x80;
inline constexpr uint8_t kInitializeKeepContent = 0x81;  // DX = width, CX = height
inline constexpr uint8_t kSetPalette = 0x83;          // DI: PaletteBlock
inline constexpr uint8_t kClearScreen = 0x84;
inline constexpr uint8_t kDrawPixels = 0x86;          // AL = kPlanarForm, DI: PixelBlock
inline constexpr uint8_t kCopyLines = 0x87;           // AL = kPlanarForm, DI: LineCopyBlock
inline constexpr uint8_t kGetDisplaySetting = 0xF8;   // returns the setting in AL
inline constexpr uint8_t kSetDisplaySetting = 0xF9;   // AL: the setting

// AL of kDrawPixels and kCopyLines: the four-plane form, the only one used.
inline constexpr uint8_t kPlanarForm = 3;

// The display setting kGetDisplaySetting reports before any is made, and the
// one the display services then set.
inline constexpr uint8_t kDisplaySettingUnset = 0;
inline constexpr uint8_t kDisplaySettingOn = 1;

// ---------------------------------------------------------------------------
// INT AFh: system query

inline constexpr uint8_t kQuerySystem = 0x05;  // DI: kQueryBufferSize bytes

inline constexpr std::size_t kQueryBufferSize = 16;
// Byte kQueryDisplayTypeByte of the answer: the display type in its low two bits.
inline constexpr std::size_t kQueryDisplayTypeByte = 3;
inline constexpr uint8_t kDisplayTypeMask = 0x03;
inline constexpr uint8_t kNarrowDisplayType = 0x01;  // 640 x 400
inline constexpr uint8_t kWideDisplayType = 0x02;    // 1120 x 750

// ---------------------------------------------------------------------------
// Returned AH

inline constexpr uint8_t kSuccess = 0;
// The emulator's answer to a block or buffer that does not lie inside the
// data segment (a far pointer to another segment included).
inline constexpr uint8_t kBadParameterBlock = 0x02;

// The segment value of the data segment, as far pointers carry it.
inline constexpr uint16_t kDataSegment = 0x1000;

inline constexpr int kPlaneCount = 4;

// ---------------------------------------------------------------------------
// PaletteBlock: a byte count, then entries of kPaletteEntrySize bytes. The
// display services always send one entry.

inline constexpr std::size_t kPaletteEntriesLength = 0;  // word
inline constexpr std::size_t kPaletteFirstEntry = 2;

// Offsets inside one entry.
inline constexpr std::size_t kEntryRegister = 0;  // word
inline constexpr std::size_t kEntryZero = 2;
inline constexpr std::size_t kEntryRed = 3;
inline constexpr std::size_t kEntryGreen = 4;
inline constexpr std::size_t kEntryBlue = 5;
inline constexpr std::size_t kPaletteEntrySize = 6;

// The block with its one entry.
inline constexpr std::size_t kPaletteRegister = kPaletteFirstEntry + kEntryRegister;  // word
inline constexpr std::size_t kPaletteZero = kPaletteFirstEntry + kEntryZero;
inline constexpr std::size_t kPaletteRed = kPaletteFirstEntry + kEntryRed;
inline constexpr std::size_t kPaletteGreen = kPaletteFirstEntry + kEntryGreen;
inline constexpr std::size_t kPaletteBlue = kPaletteFirstEntry + kEntryBlue;
inline constexpr std::size_t kPaletteBlockSize = kPaletteFirstEntry + kPaletteEntrySize;

static_assert(kPaletteBlockSize == 8);
static_assert(kPaletteBlue + 1 == kPaletteBlockSize);

// ---------------------------------------------------------------------------
// PixelBlock

inline constexpr std::size_t kPixelDataOffset = 0;    // word: far pointer, offset
inline constexpr std::size_t kPixelDataSegment = 2;   // word: far pointer, segment
inline constexpr std::size_t kPixelZero = 4;           // word
inline constexpr std::size_t kPixelLeft = 6;           // word
inline constexpr std::size_t kPixelTop = 8;            // word
inline constexpr std::size_t kPixelRight = 10;         // word
inline constexpr std::size_t kPixelBottom = 12;        // word
inline constexpr std::size_t kPixelBlockSize = 14;

static_assert(kPixelBottom + 2 == kPixelBlockSize);

// ---------------------------------------------------------------------------
// LineCopyBlock

inline constexpr std::size_t kCopyZero = 0;          // word
inline constexpr std::size_t kCopyLeft = 2;          // word
inline constexpr std::size_t kCopyTop = 4;           // word
inline constexpr std::size_t kCopyRight = 6;         // word
inline constexpr std::size_t kCopyBottom = 8;        // word
inline constexpr std::size_t kCopyTargetZero = 10;   // word
inline constexpr std::size_t kCopyTargetLeft = 12;   // word
inline constexpr std::size_t kCopyTargetTop = 14;    // word
inline constexpr std::size_t kLineCopyBlockSize = 16;

static_assert(kCopyTargetTop + 2 == kLineCopyBlockSize);

// ---------------------------------------------------------------------------
// Little-endian words

inline void PutWord(uint8_t* bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutSignedWord(uint8_t* bytes, std::size_t at, int16_t value) {
  PutWord(bytes, at, static_cast<uint16_t>(value));
}

static_assert(std::endian::native == std::endian::little, "a word is read as it is stored");

// One load, which the compiler can also take from the caller's store of it.
inline uint16_t GetWord(const uint8_t* bytes, std::size_t at) {
  uint16_t word;
  std::memcpy(&word, bytes + at, sizeof word);
  return word;
}

inline int16_t GetSignedWord(const uint8_t* bytes, std::size_t at) {
  return static_cast<int16_t>(GetWord(bytes, at));
}

}  // namespace fmr_bios
