/*
 * Hands out the bytes of the open file from one block buffer and builds the word, segment-body and
 * skip reads on top of it. Single bytes go through ReadByte, longer runs are copied or stepped
 * over inside the buffer, and both come back to RefillBuffer once the block is used up. The first
 * fault stays in the buffer and empties it, so the loops here stop on it and the segment readers
 * test it after reading. StartReading has to run before the first read of a pass.
 */
#include "stream/read_buffer.h"

#include <algorithm>
#include <cstring>

#include "messages.h"
#include "platform/os/files.h"

namespace {

// The buffered bytes that can be taken in one piece, up to `wanted`.
uint16_t BufferedRun(const ReadBuffer& buffer, uint16_t wanted) {
  // Tested before the cast, which would turn a negative count into a large unsigned one.
  if (buffer.bytes_left <= 0) return 0;
  return std::min(static_cast<uint16_t>(buffer.bytes_left), wanted);
}

void ConsumeBuffered(ReadBuffer& buffer, uint16_t count) {
  buffer.read_pos = static_cast<uint16_t>(buffer.read_pos + count);
  buffer.bytes_left = static_cast<int16_t>(buffer.bytes_left - count);
}

}  // namespace

void StartReading(ReadBuffer& buffer, int input_handle) {
  buffer.input_handle = input_handle;
  buffer.bytes_left = 0;
  buffer.read_pos = 0;
  buffer.fault.reset();
  buffer.block_offset = 0;
  buffer.block_size = 0;
}

uint8_t RefillBuffer(ReadBuffer& buffer) {
  if (buffer.fault) {
    buffer.bytes_left = 0;
    return 0;
  }
  // The next block begins where the last one ended: 0 on the first call, 8196 after one full
  // block. A fault met by this read is placed there too.
  const int64_t block_end = buffer.block_offset + buffer.block_size;
  int count = ReadFileBlock(buffer.input_handle, buffer.bytes, kReadBufferSize);
  if (count == 0) {
    RecordInputFault(buffer, AtByte(block_end, RunLineFault(fault_text::kJpegTruncated)));
    return 0;
  }
  if (count < 0 || count > kReadBufferSize) {
    RecordInputFault(buffer, AtByte(block_end, RunLineFault(fault_text::kJpegReadError)));
    return 0;
  }
  buffer.block_offset = block_end;
  buffer.block_size = count;
  // The first byte is given out at once, so a block of 100 bytes leaves 99 unread from position 1.
  buffer.bytes_left = static_cast<int16_t>(count - 1);
  buffer.read_pos = 1;
  return buffer.bytes[0];
}

void RecordInputFault(ReadBuffer& buffer, const Fault& fault) {
  if (!buffer.fault) buffer.fault = fault;
  buffer.bytes_left = 0;
}

uint16_t ReadWord(ReadBuffer& buffer) {
  uint16_t high = ReadByte(buffer);
  // Two statements fix the order of the reads; inside one expression it would be open which byte
  // is taken first.
  uint16_t low = ReadByte(buffer);
  return static_cast<uint16_t>(high << 8 | low);
}

uint16_t WordAt(const SegmentBody& body, uint16_t position) {
  if (position + 1 >= static_cast<int>(sizeof body.bytes)) return 0;
  return static_cast<uint16_t>(body.bytes[position] << 8 | body.bytes[position + 1]);
}

void ReadSegmentBody(JpegInput& input, uint16_t n) {
  ReadBuffer& buffer = input.buffer;
  uint8_t* bytes = input.body.bytes;
  uint16_t count = std::min(n, static_cast<uint16_t>(kScratchSize));
  uint16_t done = 0;
  // Taken before the loop, since the reads below move the offset on.
  input.body_offset = NextByteOffset(buffer);
  while (done < count && !buffer.fault) {
    uint16_t run = BufferedRun(buffer, static_cast<uint16_t>(count - done));
    if (run == 0) {
      bytes[done++] = ReadByte(buffer);  // refills the buffer
      continue;
    }
    std::memcpy(bytes + done, buffer.bytes + buffer.read_pos, run);
    ConsumeBuffered(buffer, run);
    done = static_cast<uint16_t>(done + run);
  }
  std::memset(bytes + done, 0, sizeof input.body.bytes - done);
}

void SkipBytes(ReadBuffer& buffer, uint16_t n) {
  uint16_t left = n;
  while (left > 0 && !buffer.fault) {
    uint16_t run = BufferedRun(buffer, left);
    if (run == 0) {
      ReadByte(buffer);  // refills the buffer
      --left;
      continue;
    }
    ConsumeBuffered(buffer, run);
    left = static_cast<uint16_t>(left - run);
  }
}

void ReadSegmentStart(JpegInput& input, uint16_t b) {
  if (b <= kScratchSize) {
    ReadSegmentBody(input, b);
    return;
  }
  ReadSegmentBody(input, kScratchSize);
  SkipBytes(input.buffer, static_cast<uint16_t>(b - kScratchSize));
}

void SkipSegment(JpegInput& input) {
  uint16_t b = ReadSegmentLength(input.buffer);
  if (input.buffer.fault) return;
  ReadSegmentStart(input, b);
}

ParsedSegment ReadParsedSegment(JpegInput& input, const FaultText& too_long) {
  uint16_t b = ReadSegmentLength(input.buffer);
  if (input.buffer.fault) return {b, input.buffer.fault};
  if (b > kScratchSize) {
    // The body has not been read yet, so body_offset still belongs to an earlier segment. The
    // length word is located from the byte last read, its low one.
    const int64_t length_word = LastByteOffset(input.buffer) - 1;
    return {b, AtByte(length_word, RunFault(too_long, b))};
  }
  ReadSegmentBody(input, b);
  return {b, input.buffer.fault};
}
