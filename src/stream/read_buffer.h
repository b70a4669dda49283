// The read buffer: every byte of the JPEG file is taken from one buffer that
// is refilled from the open file in blocks of kReadBufferSize bytes, and the
// small readers built on it.
//
// Contract: the unread bytes are bytes[read_pos ...], bytes_left of them.
// bytes_left = 0 makes the next byte read refill the buffer from the file's
// current position. A fault (see jpeg_input.h) sets bytes_left to 0, so every
// later read goes to RefillBuffer, which then gives 0 without reading.
#pragma once

#include <cstdint>

#include "common/fault.h"
#include "stream/jpeg_input.h"

// Reads the next block: its first byte. At end of file or on a read error
// records the fault (the two line-printer messages) and gives 0; with a fault
// recorded it reads nothing and gives 0.
uint8_t RefillBuffer(ReadBuffer& buffer);

// The next byte of the file. The common path is a decrement, a test and one
// load; only the refill is a call.
inline uint8_t ReadByte(ReadBuffer& buffer) {
  buffer.bytes_left = static_cast<int16_t>(buffer.bytes_left - 1);
  if (buffer.bytes_left < 0) return RefillBuffer(buffer);
  return buffer.bytes[buffer.read_pos++];
}

// The file offset of the byte ReadByte gives next; while no fault is
// recorded, bytes[read_pos] is that byte (read_pos + bytes_left is the
// block's size).
inline int64_t NextByteOffset(const ReadBuffer& buffer) {
  return buffer.block_offset + buffer.read_pos;
}

// The file offset of the byte ReadByte gave last.
inline int64_t LastByteOffset(const ReadBuffer& buffer) { return NextByteOffset(buffer) - 1; }

// The fault found at byte `position` of the segment body last read.
inline Fault AtBodyByte(const JpegInput& input, int position, const Fault& fault) {
  return AtByte(input.body_offset + position, fault);
}

// The fault found in the length word before the segment body last read.
inline Fault AtLengthWord(const JpegInput& input, const Fault& fault) {
  return AtByte(input.body_offset - 2, fault);
}

// Records `fault` as the input's fault unless one is already recorded, and
// empties the buffer: every later read gives 0.
void RecordInputFault(ReadBuffer& buffer, const Fault& fault);

// The next two bytes, big-endian.
uint16_t ReadWord(ReadBuffer& buffer);

// The big-endian word at `position` of the body (0 past its end).
uint16_t WordAt(const SegmentBody& body, uint16_t position);

// Copies the next n bytes (at most 4096) into the body and clears the rest
// of it, so that a field read past the end of a short body reads 0 rather
// than what an earlier segment left there. Stops at an input fault.
void ReadSegmentBody(JpegInput& input, uint16_t n);

// Reads and drops the next n bytes (fewer after an input fault).
void SkipBytes(ReadBuffer& buffer, uint16_t n);

// The segment length rule: the length word minus 2, on 16 bits.
inline uint16_t ReadSegmentLength(ReadBuffer& buffer) {
  return static_cast<uint16_t>(ReadWord(buffer) - 2);
}

// For readers that only look at the start of a body (APP0, COM, other APPn):
// the first min(b, 4096) bytes of the b-byte body go to the body, the rest is
// skipped.
void ReadSegmentStart(JpegInput& input, uint16_t b);

// Passes over a segment whose marker has just been read. An input fault on
// the way stays in the buffer for the caller.
void SkipSegment(JpegInput& input);

// For readers that parse a body: reads the length word and the body and
// gives the body length b. A body longer than 4096 bytes is the fault
// `too_long` showing b ("%u"); an input fault on the way is returned too.
struct ParsedSegment {
  uint16_t length;
  Status fault;
};
ParsedSegment ReadParsedSegment(JpegInput& input, const FaultText& too_long);
