#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages.h"
#include "platform/os/files.h"
#include "platform_control.h"
#include "stream/read_buffer.h"
#include "stream_fixture.h"

namespace {

class ReadBufferTest : public StreamFixture {
 protected:
  void SetUp() override { ResetRecords({}); }
  ReadBuffer& buffer() { return input_.buffer; }
};

// Byte i of the pattern file is i mod 251, so offsets are recognisable
// across block boundaries.
std::string PatternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

uint8_t PatternAt(std::size_t i) { return static_cast<uint8_t>(i % 251); }

const std::string kTruncated = Sjis("ＪＰＥＧファイルが途中で終りました。\n");
const std::string kReadError = Sjis("ＪＰＥＧファイルの読み込み中にエラーが発生しました。\n");

TEST_F(ReadBufferTest, BytesAndWordsRunOnAcrossBlocks) {
  ViewerRun run = RunOnFile(PatternBytes(3 * 8196), [&]() -> Status {
    for (int i = 0; i < 8195; ++i) EXPECT_EQ(ReadByte(buffer()), PatternAt(i)) << i;
    // The word's first byte ends the first block, its second starts the next.
    EXPECT_EQ(ReadWord(buffer()), PatternAt(8195) << 8 | PatternAt(8196));
    EXPECT_EQ(buffer().bytes_left, 8195);
    SkipBytes(buffer(), 8195 + 10);
    EXPECT_EQ(ReadByte(buffer()), PatternAt(2 * 8196 + 10));
    return buffer().fault;
  });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
}

// A file that ends exactly at a block boundary reads whole; only the byte
// after it is the fault, which reads as 0 and prints nothing by itself.
TEST_F(ReadBufferTest, EndOfFileAtBlockBoundaryIsAFaultOnlyAtTheNextByte) {
  for (std::size_t size : {std::size_t{8196}, std::size_t{2 * 8196}}) {
    bool all_read = false;
    ViewerRun run = RunOnFile(PatternBytes(size), [&]() -> Status {
      SkipBytes(buffer(), static_cast<uint16_t>(size - 1));
      EXPECT_EQ(ReadByte(buffer()), PatternAt(size - 1));
      EXPECT_EQ(buffer().bytes_left, 0);
      EXPECT_FALSE(buffer().fault);
      all_read = true;
      EXPECT_EQ(ReadByte(buffer()), 0);
      EXPECT_TRUE(buffer().fault);
      EXPECT_EQ(buffer().bytes_left, 0);
      return buffer().fault;
    });
    EXPECT_TRUE(all_read) << size;
    EXPECT_EQ(run.exit_code, 3) << size;
    EXPECT_EQ(run.output, kTruncated) << size;
  }
}

TEST_F(ReadBufferTest, ReadErrorIsTheInputFault) {
  for (int good_reads : {0, 1}) {
    ViewerRun run = RunOnFile(PatternBytes(2 * 8196 + 1), [&]() -> Status {
      FailFileReadAfter(good_reads);
      SkipBytes(buffer(), 8196);
      ReadByte(buffer());
      return buffer().fault;
    });
    EXPECT_EQ(run.exit_code, 3) << good_reads;
    EXPECT_EQ(run.output, kReadError) << good_reads;
  }
}

// After the first fault the file is not read again: bytes that appear in
// the file later are not seen, and every read (bytes, words, bodies) gives 0.
TEST_F(ReadBufferTest, TheFirstFaultStaysAndNothingMoreIsRead) {
  std::string path = folder_.File("input.jpg");
  ViewerRun run = RunOnFile(PatternBytes(10), [&]() -> Status {
    SkipBytes(buffer(), 10);
    EXPECT_EQ(ReadByte(buffer()), 0);
    WriteFileBytes(path, PatternBytes(8196 * 2));
    for (int i = 0; i < 20000; ++i) {
      if (ReadByte(buffer()) != 0) {
        ADD_FAILURE() << "byte " << i << " after the fault";
        break;
      }
    }
    EXPECT_EQ(ReadWord(buffer()), 0);
    std::memset(input_.body.bytes, 0xAA, sizeof input_.body.bytes);
    ReadSegmentBody(input_, 100);
    for (uint8_t byte : input_.body.bytes) EXPECT_EQ(byte, 0);
    EXPECT_EQ(buffer().bytes_left, 0);
    return buffer().fault;
  });
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, kTruncated);
}

// A fault that a reader records (a marker inside the data) is kept like the
// read buffer's own: the first one wins, and reads give 0 from then on.
TEST_F(ReadBufferTest, RecordedFaultEmptiesTheBufferAndTheFirstWins) {
  ViewerRun run = RunOnFile(PatternBytes(100), [&]() -> Status {
    EXPECT_EQ(ReadByte(buffer()), PatternAt(0));
    RecordInputFault(buffer(), RunLineFault(fault_text::kJpegReadError));
    RecordInputFault(buffer(), RunLineFault(fault_text::kJpegTruncated));
    EXPECT_EQ(buffer().bytes_left, 0);
    EXPECT_EQ(ReadByte(buffer()), 0);
    return buffer().fault;
  });
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, kReadError);
}

// The body lands at the start of the segment body, across a block boundary,
// and the rest of it, the byte after its 4096 included, is cleared.
TEST_F(ReadBufferTest, SegmentBodyIsCopiedAndTheRestCleared) {
  for (uint16_t n : {uint16_t{0}, uint16_t{3}, uint16_t{4096}}) {
    ViewerRun run = RunOnFile(PatternBytes(8000 + 4096 + 1), [&]() -> Status {
      std::memset(input_.body.bytes, 0xAA, sizeof input_.body.bytes);
      SkipBytes(buffer(), 8000);
      ReadSegmentBody(input_, n);
      for (int i = 0; i < n; ++i) EXPECT_EQ(input_.body.bytes[i], PatternAt(8000 + i)) << i;
      for (int i = n; i <= kScratchSize; ++i) EXPECT_EQ(input_.body.bytes[i], 0) << i;
      EXPECT_EQ(ReadByte(buffer()), PatternAt(8000 + n));
      return buffer().fault;
    });
    EXPECT_EQ(run.exit_code, -1) << n;
  }
}

TEST_F(ReadBufferTest, WordAtReadsBigEndianInsideTheBodyOnly) {
  SegmentBody& body = input_.body;
  body.bytes[0] = 0x12;
  body.bytes[1] = 0x34;
  body.bytes[4095] = 0xAB;
  body.bytes[4096] = 0xCD;
  EXPECT_EQ(WordAt(body, 0), 0x1234);
  EXPECT_EQ(WordAt(body, 4095), 0xABCD);
  EXPECT_EQ(WordAt(body, 4096), 0);
  EXPECT_EQ(WordAt(body, 65535), 0);
}

// SkipSegment passes over the length word and the body, whatever its size:
// the next byte is the one after the segment.
TEST_F(ReadBufferTest, SkipSegmentPassesOverTheWholeSegment) {
  struct Case {
    int length_word;
    std::size_t body;  // bytes after the length word
  };
  for (Case c : {Case{2, 0}, Case{3, 1}, Case{4098, 4096}, Case{40000, 39998}, Case{0, 65534},
                 Case{1, 65535}}) {
    std::string file = Word(c.length_word) + std::string(c.body, '\x11') + "\x5A";
    ViewerRun run = RunOnFile(file, [&]() -> Status {
      SkipSegment(input_);
      EXPECT_EQ(ReadByte(buffer()), 0x5A);
      return buffer().fault;
    });
    EXPECT_EQ(run.exit_code, -1) << c.length_word;
  }
}

// A parsed body longer than 4096 bytes is refused with the reader's text
// before it is read; a length word cut off by the end of the file is the
// input's fault.
TEST_F(ReadBufferTest, ParsedSegmentFaults) {
  ViewerRun run = RunOnFile(Word(4099) + std::string(10, '\x11'), [&]() -> Status {
    ParsedSegment segment = ReadParsedSegment(input_, fault_text::kDhtTooLong);
    EXPECT_EQ(segment.length, 4097);
    EXPECT_FALSE(buffer().fault);
    EXPECT_EQ(ReadByte(buffer()), 0x11);
    return segment.fault;
  });
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, Sjis("ＤＨＴのパラメタ域が長すぎます(4097)。\n"));

  run = RunOnFile("\x01", [&]() -> Status {
    return ReadParsedSegment(input_, fault_text::kDhtTooLong).fault;
  });
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.output, kTruncated);
}

// Before the second pass the driver opens the file again and starts
// reading afresh: the next byte is the first of the file, and the first
// pass's fault is gone.
TEST_F(ReadBufferTest, StartReadingRereadsReopenedFileFromItsStart) {
  std::string path = folder_.File("again.jpg");
  WriteFileBytes(path, PatternBytes(100));
  ViewerRun run = RunStage([&]() -> Status {
    OpenAsInput(buffer(), path);
    SkipBytes(buffer(), 40);
    RecordInputFault(buffer(), RunLineFault(fault_text::kJpegTruncated));
    CloseInput(buffer());
    StartReading(buffer(), OpenFileForReading(path.c_str()));
    EXPECT_FALSE(buffer().fault);
    EXPECT_EQ(ReadByte(buffer()), PatternAt(0));
    EXPECT_EQ(ReadByte(buffer()), PatternAt(1));
    return buffer().fault;
  });
  CloseInput(buffer());
  EXPECT_EQ(run.exit_code, -1);
}

}  // namespace
