#include <gtest/gtest.h>

#include <string>

#include "platform/testing/platform_control.h"
#include "stream/read_buffer.h"
#include "stream_fixture.h"

namespace {

class ReadBufferTest : public StreamFixture {
 protected:
  void SetUp() override { ResetProgram({}); }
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
  ViewerRun run = RunOnFile(PatternBytes(3 * 8196), [] {
    for (int i = 0; i < 8195; ++i) ASSERT_EQ(ReadByte(), PatternAt(i));
    // The word's first byte ends the first block, its second starts the next.
    EXPECT_EQ(ReadWord(), PatternAt(8195) << 8 | PatternAt(8196));
    EXPECT_EQ(program.decoder.bytes_left, 8195);
    SkipBytes(8195 + 10);
    EXPECT_EQ(ReadByte(), PatternAt(2 * 8196 + 10));
  });
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.output, "");
}

// A file that ends exactly at a block boundary reads whole; only the byte
// after it ends the run.
TEST_F(ReadBufferTest, EndOfFileAtBlockBoundaryEndsOnlyAtTheNextByte) {
  for (std::size_t size : {std::size_t{8196}, std::size_t{2 * 8196}}) {
    bool all_read = false;
    ViewerRun run = RunOnFile(PatternBytes(size), [&] {
      SkipBytes(static_cast<uint16_t>(size - 1));
      EXPECT_EQ(ReadByte(), PatternAt(size - 1));
      EXPECT_EQ(program.decoder.bytes_left, 0);
      all_read = true;
      ReadByte();
    });
    EXPECT_TRUE(all_read) << size;
    EXPECT_EQ(run.exit_code, 3) << size;
    EXPECT_EQ(run.output, kTruncated) << size;
  }
}

TEST_F(ReadBufferTest, ReadErrorEndsTheRun) {
  for (int good_reads : {0, 1}) {
    ViewerRun run = RunOnFile(PatternBytes(2 * 8196 + 1), [&] {
      FailFileReadAfter(good_reads);
      SkipBytes(8196);
      ReadByte();
    });
    EXPECT_EQ(run.exit_code, 3) << good_reads;
    EXPECT_EQ(run.output, kReadError) << good_reads;
  }
}

// The body lands at the start of scratch, across a block boundary, and the
// rest of scratch, the byte after its 4096 included, is cleared.
TEST_F(ReadBufferTest, SegmentBodyIsCopiedAndTheRestOfScratchCleared) {
  for (uint16_t n : {uint16_t{0}, uint16_t{3}, uint16_t{4096}}) {
    ViewerRun run = RunOnFile(PatternBytes(8000 + 4096 + 1), [&] {
      std::memset(program.decoder.scratch, 0xAA, sizeof program.decoder.scratch);
      SkipBytes(8000);
      ReadSegmentBody(n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(program.decoder.scratch[i], PatternAt(8000 + i)) << i;
      for (int i = n; i <= kScratchSize; ++i) ASSERT_EQ(program.decoder.scratch[i], 0) << i;
      EXPECT_EQ(ReadByte(), PatternAt(8000 + n));
    });
    EXPECT_EQ(run.exit_code, -1) << n;
  }
}

TEST_F(ReadBufferTest, WordAtReadsBigEndianInsideScratchOnly) {
  uint8_t* scratch = program.decoder.scratch;
  scratch[0] = 0x12;
  scratch[1] = 0x34;
  scratch[4095] = 0xAB;
  scratch[4096] = 0xCD;
  EXPECT_EQ(WordAt(0), 0x1234);
  EXPECT_EQ(WordAt(4095), 0xABCD);
  EXPECT_EQ(WordAt(4096), 0);
  EXPECT_EQ(WordAt(65535), 0);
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
    ViewerRun run = RunOnFile(file, [] {
      SkipSegment();
      EXPECT_EQ(ReadByte(), 0x5A);
    });
    EXPECT_EQ(run.exit_code, -1) << c.length_word;
  }
}

// Before the second pass the driver opens the file again and sets
// bytes_left to 0: the next byte is the first of the file.
TEST_F(ReadBufferTest, EmptiedBufferRereadsReopenedFileFromItsStart) {
  std::string path = folder_.File("again.jpg");
  WriteFileBytes(path, PatternBytes(100));
  ViewerRun run = RunCaptured([&] {
    OpenAsInput(path);
    SkipBytes(40);
    CloseFile(program.decoder.input_handle);
    program.decoder.input_handle = OpenFileForReading(path.c_str());
    program.decoder.bytes_left = 0;
    EXPECT_EQ(ReadByte(), PatternAt(0));
    EXPECT_EQ(ReadByte(), PatternAt(1));
  });
  EXPECT_EQ(run.exit_code, -1);
}

}  // namespace
