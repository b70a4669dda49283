// The read buffer: every byte of the JPEG file is taken from one buffer that
// is refilled from the open file in blocks of 8196 bytes, and the small
// readers built on it.
#pragma once

#include <cstdint>

#include "program_state.h"

// Reads the next block: its first byte. Ends the run at end of file or on a
// read error.
uint8_t RefillBuffer();

// The next byte of the file. The common path is a decrement, a test and one
// load; only the refill is a call.
inline uint8_t ReadByte() {
  DecoderState& d = program.decoder;
  d.bytes_left = static_cast<int16_t>(d.bytes_left - 1);
  if (d.bytes_left < 0) return RefillBuffer();
  return d.read_buffer[d.read_pos++];
}

// The next two bytes, big-endian.
uint16_t ReadWord();

// The big-endian word at `position` in scratch.
uint16_t WordAt(uint16_t position);

// Copies the next n bytes (at most 4096) into scratch.
void ReadSegmentBody(uint16_t n);

// Reads and drops the next n bytes.
void SkipBytes(uint16_t n);

// Passes over a segment whose marker has just been read.
void SkipSegment();

// The segment length rule: the length word minus 2, on 16 bits.
inline uint16_t ReadSegmentLength() { return static_cast<uint16_t>(ReadWord() - 2); }
