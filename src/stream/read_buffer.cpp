#include "stream/read_buffer.h"

#include <algorithm>
#include <cstring>

#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "platform/os/files.h"

namespace {

// The buffered bytes that can be taken in one piece, up to `wanted`.
uint16_t BufferedRun(uint16_t wanted) {
  const DecoderState& d = program.decoder;
  if (d.bytes_left <= 0) return 0;
  return std::min(static_cast<uint16_t>(d.bytes_left), wanted);
}

void ConsumeBuffered(uint16_t count) {
  DecoderState& d = program.decoder;
  d.read_pos = static_cast<uint16_t>(d.read_pos + count);
  d.bytes_left = static_cast<int16_t>(d.bytes_left - count);
}

}  // namespace

uint8_t RefillBuffer() {
  DecoderState& d = program.decoder;
  int count = ReadFileBlock(d.input_handle, d.read_buffer, kReadBufferSize);
  if (count == 0) {
    PrintLine(msg::kJpegTruncated);
    FailRun(kJpegDataFault);
  }
  if (count < 0 || count > kReadBufferSize) {
    PrintLine(msg::kJpegReadError);
    FailRun(kJpegDataFault);
  }
  d.bytes_left = static_cast<int16_t>(count - 1);
  d.read_pos = 1;
  return d.read_buffer[0];
}

uint16_t ReadWord() {
  uint16_t high = ReadByte();
  uint16_t low = ReadByte();
  return static_cast<uint16_t>(high << 8 | low);
}

uint16_t WordAt(uint16_t position) {
  const uint8_t* scratch = program.decoder.scratch;
  if (position + 1 >= static_cast<int>(sizeof program.decoder.scratch)) return 0;
  return static_cast<uint16_t>(scratch[position] << 8 | scratch[position + 1]);
}

void ReadSegmentBody(uint16_t n) {
  DecoderState& d = program.decoder;
  uint16_t count = std::min(n, static_cast<uint16_t>(kScratchSize));
  uint16_t done = 0;
  while (done < count) {
    uint16_t run = BufferedRun(static_cast<uint16_t>(count - done));
    if (run == 0) {
      d.scratch[done++] = ReadByte();  // refills the buffer
      continue;
    }
    std::memcpy(d.scratch + done, d.read_buffer + d.read_pos, run);
    ConsumeBuffered(run);
    done = static_cast<uint16_t>(done + run);
  }
  std::memset(d.scratch + count, 0, sizeof d.scratch - count);
}

void SkipBytes(uint16_t n) {
  uint16_t left = n;
  while (left > 0) {
    uint16_t run = BufferedRun(left);
    if (run == 0) {
      ReadByte();  // refills the buffer
      --left;
      continue;
    }
    ConsumeBuffered(run);
    left = static_cast<uint16_t>(left - run);
  }
}

void ReadSegmentStart(uint16_t b) {
  if (b <= kScratchSize) {
    ReadSegmentBody(b);
    return;
  }
  ReadSegmentBody(kScratchSize);
  SkipBytes(static_cast<uint16_t>(b - kScratchSize));
}

void SkipSegment() { ReadSegmentStart(ReadSegmentLength()); }

uint16_t ReadParsedSegment(const char* too_long_message) {
  uint16_t b = ReadSegmentLength();
  if (b > kScratchSize) RefuseJpegData(too_long_message, b);
  ReadSegmentBody(b);
  return b;
}

void RefuseJpegData(const char* message, int value) {
  Print(message, value);
  FailRun(kJpegDataFault);
}
