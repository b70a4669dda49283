// The read buffer: every byte of the JPEG file is taken from one buffer that
// is refilled from the open file in blocks of 8196 bytes, and the small
// readers built on it.
//
// Contract: the unread bytes are read_buffer[read_pos ...], bytes_left of
// them. bytes_left = 0 makes the next byte read refill the buffer from the
// file's current position (the driver does this before the second pass).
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

// The big-endian word at `position` in scratch (0 past the end of scratch).
uint16_t WordAt(uint16_t position);

// Copies the next n bytes (at most 4096) into scratch and clears the rest of
// scratch, so that a field read past the end of a short body reads 0 rather
// than what an earlier segment left there. The clearing includes the byte
// after the 4096, which therefore always ends a text kept in scratch.
void ReadSegmentBody(uint16_t n);

// Reads and drops the next n bytes.
void SkipBytes(uint16_t n);

// Passes over a segment whose marker has just been read.
void SkipSegment();

// The segment length rule: the length word minus 2, on 16 bits.
inline uint16_t ReadSegmentLength() { return static_cast<uint16_t>(ReadWord() - 2); }

// For readers that only look at the start of a body (APP0, COM, other APPn):
// the first min(b, 4096) bytes of the b-byte body go to scratch, the rest is
// skipped.
void ReadSegmentStart(uint16_t b);

// For readers that parse a body: reads the length word and the body into
// scratch and returns the body length b. A body longer than 4096 bytes ends
// the run with `too_long_message` showing b ("%u").
uint16_t ReadParsedSegment(const char* too_long_message);

// The exit code of faults in the JPEG data and of input errors.
inline constexpr int kJpegDataFault = 3;

// A fault in the JPEG data: prints `message` with `value`, restores the text
// screen, exit code 3.
[[noreturn]] void RefuseJpegData(const char* message, int value);
