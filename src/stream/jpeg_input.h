// The stream stage's input: the read buffer every byte of the JPEG file is
// taken from, and the segment body ("scratch") that the segment readers parse.
//
// Faults: the first input fault (end of file, read error, a marker inside the
// entropy-coded data) is kept in ReadBuffer::fault. From then on no byte is
// read from the file any more and every read gives 0, nothing more is
// printed, and every loop that reads until it meets a certain byte also stops
// on the fault; the caller passes the fault up to the driver.
#pragma once

#include <cstdint>

#include "common/fault.h"

// The read size of the original viewer: where a file ends relative to these
// blocks decides which read meets the end, so it stays as it was.
inline constexpr int kReadBufferSize = 8196;
// The longest segment body that is kept whole.
inline constexpr int kScratchSize = 4096;

struct ReadBuffer {
  int input_handle = -1;
  int16_t bytes_left = 0;    // unread bytes at bytes[read_pos ...]; 0 refills
  uint16_t read_pos = 0;
  Status fault;              // the first input fault
  int64_t block_offset = 0;  // the file offset of bytes[0]
  int32_t block_size = 0;    // the bytes the last refill read into bytes[]
  uint8_t bytes[kReadBufferSize];
};

// A segment body; the byte after the 4096 is always 0 (it ends a text kept
// there).
struct SegmentBody {
  uint8_t bytes[kScratchSize + 1];
};

struct JpegInput {
  ReadBuffer buffer;
  SegmentBody body;
  int64_t body_offset = 0;  // the file offset of body.bytes[0]
};

// Before a pass: the file just opened, nothing buffered, no fault.
void StartReading(ReadBuffer& buffer, int input_handle);
