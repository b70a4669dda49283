// The bit reader: entropy-coded data, most significant bit first (ITU-T T.81
// F.2.2.5), taken byte by byte from the scan decoder's input.
//
// Contract:
// - The state lives in the ScanDecoder: its BitReader `bits` (window and
//   count), its restart countdown and its DC predictors; the bytes come from
//   decoder.input, the restart interval from decoder.tables.
// - Between calls, `bits.count` is 0 to 7 and the unread bits are the low
//   `bits.count` bits of `bits.window`, the most significant of them next.
//   The bits above them are bits already consumed (the window keeps the last
//   two bytes fetched, the newest in the low 8 bits) and are never looked at.
// - A byte is fetched only when a read needs more bits than the window holds,
//   and only as many bytes as that read needs: there is no look-ahead. The
//   decoder therefore never touches the marker behind the last byte of a
//   complete scan.
// - A fetched 0xFF is followed at once by the next byte: 0x00 is a stuffed
//   byte and is dropped (T.81 F.1.2.3); anything else is a marker inside the
//   data, recorded as the input's fault (kMarkerInData). Once the input has a
//   fault every byte reads as 0, so the reads go on, on zero bits, until the
//   caller looks at the fault after the MCU. Restart markers are not met
//   here: RestartCheck consumes them before the first bit of an MCU is read,
//   and drops the fill bits of the last byte before the marker.
// - A restart clears `bits.count` and the DC predictors of all the frame's
//   components.
// - This is the plain reader. The MCU decoders' lookup twins read through
//   LookupSource (fast_bits.h), which looks ahead into the buffered bytes
//   and leaves this record and the read buffer as this reader would.
#pragma once

#include <cstdint>

#include "common/word_arith.h"
#include "decode/scan_decoder.h"

// (1 << n) - 1, n = 0..16.
inline constexpr uint16_t kMaskTable[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                            0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                            0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// 1 << (n - 1), 0 for n = 0: the smallest n-bit magnitude of a positive value.
inline constexpr uint16_t kHalfTable[17] = {0x0000, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010,
                                            0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400,
                                            0x0800, 0x1000, 0x2000, 0x4000, 0x8000};

// 1 - (1 << n), 0 for n = 0: added to a magnitude whose top bit is 0.
inline constexpr int16_t kOffsetTable[16] = {
    0, -1, -3, -7, -15, -31, -63, -127, -255, -511, -1023, -2047, -4095, -8191, -16383, -32767};

// The largest magnitude category Extend accepts; offset_table ends there.
inline constexpr int kMaxMagnitudeCategory = 15;

// Called only when bits.count < n, 1 <= n <= 16; reads whole bytes.
uint16_t FetchBits(ScanDecoder& decoder, int n);

// The next n bits (n = 0..16) as an unsigned value. ReadBits(0) is 0 and
// reads nothing.
inline uint16_t ReadBits(ScanDecoder& decoder, int n) {
  BitReader& bits = decoder.bits;
  if (bits.count >= n) {
    bits.count = static_cast<int16_t>(bits.count - n);
    return static_cast<uint16_t>((bits.window >> bits.count) & kMaskTable[n]);
  }
  return FetchBits(decoder, n);
}

// The signed coefficient value of the s-bit magnitude v, s = 0..15 (EXTEND,
// T.81 F.2.2.1): a magnitude whose top bit is 0 is the negative value
// v - (2^s - 1).
inline int16_t Extend(uint16_t v, int s) {
  if (v < kHalfTable[s]) return Wrap16(int32_t{v} + kOffsetTable[s]);
  return static_cast<int16_t>(v);
}

// Consumes a restart marker and resets the bit reader and the predictors. A
// marker other than RST0..RST7 is recorded as the input's fault
// (kUnexpectedRestart); "RST%d: " is listed when the decoder lists restarts
// and the input has no fault.
void ProcessRestart(ScanDecoder& decoder);

// Run by every MCU decoder before any bit of the MCU is read: counts the MCU
// down and takes the restart marker that is due before it.
inline void RestartCheck(ScanDecoder& decoder) {
  if (decoder.tables->restart_interval == 0) return;
  decoder.restart_countdown = static_cast<uint16_t>(decoder.restart_countdown - 1);
  if (decoder.restart_countdown == 0) ProcessRestart(decoder);
}

static_assert(kMaskTable[16] == 0xFFFF && kHalfTable[16] == 0x8000);
static_assert(kOffsetTable[kMaxMagnitudeCategory] == 1 - (1 << kMaxMagnitudeCategory));
