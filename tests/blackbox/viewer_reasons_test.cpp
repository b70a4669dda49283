// Every failure of the real binary explains itself in English: beside the
// catalogue's message on standard output, exactly one line "miruka: ..." on
// standard error says what was wrong, for the JPEG data at which byte of the
// file; the exit codes are the catalogue's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"

namespace {

// A file made for one failure, and where its faulty byte is (-1: none).
struct Fixture {
  std::string bytes;
  // Counted from 0, so it can equal bytes.size() when the fault is that the file stops too early.
  int64_t offset = -1;
};

// The offset the next appended byte will get. Taken just before a segment is added, it is the
// position of that segment's FF, which the fixtures below rely on.
int64_t Size(const JpegBuilder& b) { return static_cast<int64_t>(b.bytes().size()); }

// Returns the builder it was given, so a caller can chain the frame and scan onto the tables or
// stop to measure an offset first.
JpegBuilder& Tables(JpegBuilder& b) { return b.Soi().Dqt8(0, 1).StandardLuminanceTables(0); }

// Four grey blocks of DC 0 and an EOB each (001010 four times).
const std::string kGreyBlocks = "\x28\xA2\x8A";

Fixture Built(const JpegBuilder& b, int64_t offset) { return {b.bytes(), offset}; }

Fixture Truncated() {
  JpegBuilder b;
  // 16x16 with one component is four blocks, but 0x28 (00101000) holds one whole block and two
  // bits of the second, so the decoder must ask for more.
  Tables(b).Sof0(16, 16, {{1, 1, 1, 0}}).Sos({{1, 0x00}}).Raw(kGreyBlocks.substr(0, 1));
  return Built(b, Size(b));  // the file ends where the next byte was wanted
}

// A grey picture whose data fills several of the viewer's 8196-byte reads
// (32000 blocks, 24000 bytes), cut or with a marker `at` bytes into it.
JpegBuilder LongScanHead() {
  JpegBuilder b;
  Tables(b).Sof0(256, 8000, {{1, 1, 1, 0}}).Sos({{1, 0x00}});
  return b;
}

// Appends whole three-byte groups until there is enough, then cuts to the exact length. A multiple
// of 3 ends on a block boundary, as a group is 24 bits, or four blocks of 6.
std::string LongScanData(std::size_t bytes) {
  std::string data;
  while (data.size() < bytes) data += kGreyBlocks;
  return data.substr(0, bytes);
}

Fixture LongScanCut() {
  JpegBuilder b = LongScanHead();
  // 20001 bytes are 26668 of the 32000 blocks. The end lies beyond two reads (16392 bytes), so the
  // reported offset must count the earlier reads too.
  b.Raw(LongScanData(20001));
  return Built(b, Size(b));
}

Fixture LongScanWithMarker() {
  JpegBuilder b = LongScanHead();
  // 15000 bytes put the marker past the first 8196-byte read. With the 9000 after it the data
  // comes to the full 24000, so the marker is the only fault.
  b.Raw(LongScanData(15000));
  const int64_t marker = Size(b);
  b.Bytes({0xFF, 0xD5}).Raw(LongScanData(9000)).Eoi();
  return Built(b, marker);
}

Fixture NinePrecision() {
  JpegBuilder b;
  Tables(b);
  // The marker and the segment length take two bytes each, and the precision is the first byte
  // after them.
  const int64_t precision = Size(b) + 4;
  b.Sof(0xC0, 9, 16, 16, {{1, 1, 1, 0}}).Sos({{1, 0x00}}).Raw(kGreyBlocks).Eoi();
  return Built(b, precision);
}

Fixture SamplingFactorFive() {
  JpegBuilder b;
  Tables(b);
  // Past marker and length (4) come precision, height, width and component count (1+2+2+1 = 6),
  // then the component's id (1). The next byte holds both sampling factors, the horizontal one in
  // its high half.
  const int64_t factors = Size(b) + 4 + 6 + 1;
  b.Sof0(16, 16, {{1, 5, 1, 0}}).Sos({{1, 0x00}}).Raw(kGreyBlocks).Eoi();
  return Built(b, factors);
}

Fixture SofLongerThanItsBody() {
  JpegBuilder b;
  Tables(b);
  const int64_t length = Size(b) + 2;
  // The length counts its own two bytes, so 5000 announces 4998 bytes of parameters, the number
  // the messages give. The offset is that of the length field, right after the marker.
  b.SegmentWithLength(0xC0, 5000, "");
  return Built(b, length);
}

Fixture MarkerInData() {
  JpegBuilder b;
  Tables(b).Sof0(16, 16, {{1, 1, 1, 0}}).Sos({{1, 0x00}}).Raw(kGreyBlocks.substr(0, 1));
  const int64_t marker = Size(b);
  // FF D3 is a restart marker, but no restart interval was defined, so none may come here.
  b.Bytes({0xFF, 0xD3}).Raw(kGreyBlocks).Eoi();
  return Built(b, marker);
}

Fixture UnknownMarker() {
  JpegBuilder b;
  Tables(b);
  const int64_t marker = Size(b);
  // A complete, valid picture follows the marker, so nothing else in the file can be the cause of
  // the failure.
  b.Marker(0x01).Sof0(16, 16, {{1, 1, 1, 0}}).Sos({{1, 0x00}}).Raw(kGreyBlocks).Eoi();
  return Built(b, marker);
}

Fixture ScanBeforeFrame() {
  JpegBuilder b;
  Tables(b);
  const int64_t marker = Size(b);
  b.Sos({{1, 0x00}}).Raw(kGreyBlocks).Eoi();
  return Built(b, marker);
}

Fixture UndefinedDcTable() {
  JpegBuilder b;
  Tables(b).Sof0(16, 16, {{1, 1, 1, 0}});
  // Past marker and length (4) come the component count (1) and the component's id (1), then the
  // byte that selects the tables.
  const int64_t selectors = Size(b) + 4 + 1 + 1;
  // 0x20 selects DC table 2 in the high half and AC table 0 in the low half.
  b.Sos({{1, 0x20}}).Raw(kGreyBlocks).Eoi();
  return Built(b, selectors);
}

Fixture BadHuffmanClass() {
  JpegBuilder b;
  b.Soi();
  const int64_t class_byte = Size(b) + 4;
  // 0x22 is class 2, number 2, where only classes 0 (DC) and 1 (AC) exist. The catalogue's message
  // prints the byte in decimal, 34, and the English line in hexadecimal, 22.
  b.Dht(0x22, kStandardDcCounts, kStandardDcSymbols).Eoi();
  return Built(b, class_byte);
}

Fixture BadQuantPrecision() {
  JpegBuilder b;
  b.Soi();
  const int64_t precision_byte = Size(b) + 4;
  // The high half of 0x20 is the precision, 2, where 0 (8 bits) and 1 (16 bits) are defined; the
  // low half is table number 0.
  b.Segment(0xDB, "\x20" + std::string(64, '\x01')).Eoi();
  return Built(b, precision_byte);
}

Fixture WrongRestartMarker() {
  JpegBuilder b;
  Tables(b).Dri(1).Sof0(16, 16, {{1, 1, 1, 0}}).Sos({{1, 0x00}});
  // 0x2B is 00101011: the block's 001010, then two 1 bits of padding. With a restart interval of 1
  // a restart marker is due next, and FF C8 stands in its place.
  b.Raw("\x2B");  // one block, then the padding bits
  const int64_t marker = Size(b);
  b.Bytes({0xFF, 0xC8}).Raw(kGreyBlocks).Eoi();
  return Built(b, marker);
}

Fixture TwoComponents() {
  JpegBuilder b;
  Tables(b).Sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}}).Sos({{1, 0x00}, {2, 0x00}});
  b.Raw(kGreyBlocks + kGreyBlocks).Eoi();
  return Built(b, -1);
}

Fixture SeparateScans() {
  JpegBuilder b;
  // The frame declares three components but the first scan carries only one, which is what marks
  // the file as not interleaved.
  Tables(b).Sof0(16, 16, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}).Sos({{1, 0x00}});
  b.Raw(kGreyBlocks).Eoi();
  return Built(b, -1);
}

// Blocks of random colours: with -v32767 every colour used is a target.
Fixture ManyColours() {
  return {Cjpeg(ColourBlocks(640, 480, 99), {"-quality", "95", "-sample", "1x1"}), -1};
}

Fixture LosslessFrame() {
  JpegBuilder b;
  // 0xC3 is the lossless frame type, 195 in the catalogue's message. The frame header alone
  // decides the case, so neither tables nor a scan are needed.
  b.Soi().Sof(0xC3, 8, 16, 16, {{1, 1, 1, 0}}).Eoi();
  return Built(b, -1);
}

Fixture Gif() { return {"GIF89a\x10\0\x10\0", -1}; }

Fixture Photo() { return {Cjpeg(SyntheticPhoto(48, 32, 3, 7)), -1}; }

struct ReasonCase {
  const char* what;
  // A function rather than a finished Fixture, so each file is built only when its case runs.
  Fixture (*fixture)();
  std::vector<std::string> args;  // "pic" names the fixture
  int exit_code;
  std::string message;  // the catalogue's message, the end of standard output (UTF-8)
  const char* words;    // in the one line on standard error
};

// 4100 characters exceed the 4095-byte limit by themselves, whatever folder the run starts in.
const std::string kLongName(4100, 'n');

const std::vector<ReasonCase>& ReasonCases() {
  static const std::vector<ReasonCase> cases = {
      // The command line.
      {"a mode not accepted", Photo, {"-m5", "pic"}, 2, "パラメタ（-m5）の指定が間違っています．\n",
       "bad argument \"-m5\": -m takes the output mode: 0, 1, 2"},
      {"a value missing", Photo, {"-z", "pic"}, 2, "パラメタ（-z）の指定が間違っています．\n",
       "bad argument \"-z\": -z takes the zoom factor: 1 to 32767"},
      {"a value past 16 bits", Photo, {"-e65535", "pic"}, 2,
       "パラメタ（-e65535）の指定が間違っています．\n",
       "bad argument \"-e65535\": -e takes the error limit of the colour reduction: 0 to 32767"},
      {"no such option", Photo, {"-q1", "pic"}, 2, "パラメタ（-q1）の指定が間違っています．\n",
       "bad argument \"-q1\": no such option; the options are -m -o -c -p -s -e -v -j -f -z -i -@ -?"},
      {"no file name", Photo, {"-i0"}, 2, "ＪＰＥＧファイルが指定されてません。",
       "no JPEG file is named"},
      {"a file name too long", Photo, {kLongName}, 2,
       "パラメタ（" + kLongName + "）の指定が間違っています．\n",
       "the file name is longer than the system's path limit of 4095 bytes"},
      // The JPEG data, each at the byte the builder put wrong.
      {"the file ends", Truncated, {"-i0", "pic"}, 3, "ＪＰＥＧファイルが途中で終りました。\n",
       "the file ends there, before the picture is complete"},
      {"the file ends in a later read", LongScanCut, {"-i0", "pic"}, 3,
       "ＪＰＥＧファイルが途中で終りました。\n", "the file ends there"},
      {"a marker in a later read", LongScanWithMarker, {"-i0", "pic"}, 3,
       "データ中にマーカー(D5)が現れました。\n", "a marker FF D5 inside the entropy-coded data"},
      {"precision 9", NinePrecision, {"-i0", "pic"}, 3, "データ精度の値(9)が異常です。\n",
       "the sample precision is 9 bits"},
      {"sampling factor 5", SamplingFactorFive, {"-i0", "pic"}, 3,
       "水平方向のサンプリング比の値(5)が異常です。\n", "a horizontal sampling factor of 5"},
      {"frame header too long", SofLongerThanItsBody, {"-i0", "pic"}, 3,
       "SOFのパラメタ域が長すぎます(4998)。\n", "the frame header (SOF) is 4998 bytes long"},
      {"a marker in the data", MarkerInData, {"-i0", "pic"}, 3, "データ中にマーカー(D3)が現れました。\n",
       "a marker FF D3 inside the entropy-coded data"},
      {"an unknown marker", UnknownMarker, {"-i0", "pic"}, 3, "解釈できないマーカー(1)が現れました。\n",
       "an unknown marker FF 01"},
      {"a scan before the frame", ScanBeforeFrame, {"-i0", "pic"}, 3,
       "フレームが見つかりません(218)。\n", "marker FF DA where a frame header"},
      {"an undefined DC table", UndefinedDcTable, {"-i0", "pic"}, 3,
       "未定義のＤＣハフマンテーブル(2)を使用しています。\n", "DC Huffman table 2, which no DHT"},
      {"a Huffman class of 2", BadHuffmanClass, {"-i0", "pic"}, 3,
       "ＡＣハフマンテーブルの番号(34)が異常です。\n", "class and number byte is 22"},
      {"a quantisation precision of 2", BadQuantPrecision, {"-i0", "pic"}, 3,
       "量子化テーブルの精度(2)が異常です。\n", "a DQT table has precision 2"},
      {"a wrong restart marker", WrongRestartMarker, {"-i0", "pic"}, 3,
       "データ中に予期しないマーカー(C8)が現れました。\n", "marker FF C8 where a restart marker"},
      // What the viewer cannot show.
      {"two components", TwoComponents, {"-i0", "pic"}, 4, "色空間が未知なので表示できません。\n",
       "cannot show pic.jpg: its frame has 2 components in one scan"},
      {"separate scans", SeparateScans, {"-i0", "pic"}, 4, "Non-interleave はサポートしていません。\n",
       "cannot show pic.jpg: its 3 components are coded in separate scans"},
      {"too many colours", ManyColours, {"-v32767", "-i0", "pic"}, 0, "このデータはパスなの。\n",
       "pic.jpg was not drawn: "},
      // The notes on the file stand for the reason.
      {"not a JPEG file", Gif, {"-i0", "pic"}, 3, "ＪＰＥＧファイルが途中で終りました。\n",
       "pic.jpg is not a JPEG file: it looks like a GIF image"},
      {"a lossless file", LosslessFrame, {"-i0", "pic"}, 3,
       "未サポートのｊｐｅｇフォーマット(195)です。\n", "pic.jpg is a lossless JPEG file"},
  };
  return cases;
}

// Offset 25 gives " at byte 25 (0x19): ". The closing bracket and colon keep a longer number from
// matching, and the longest 64-bit values still fit in 64 characters.
std::string ByteWords(int64_t offset) {
  char words[64];
  std::snprintf(words, sizeof words, " at byte %lld (0x%llX): ", static_cast<long long>(offset),
                static_cast<unsigned long long>(offset));
  return words;
}

TEST(ViewerReasons, EveryFailureWritesOneEnglishLineBesideTheCataloguesMessage) {
  for (const ReasonCase& c : ReasonCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Fixture fixture = c.fixture();
    WriteFileBytes(dir.File("pic.jpg"), fixture.bytes);
    std::vector<std::string> argv = {MIRUKA_BINARY};
    // The file is written as pic.jpg but named without its extension, so these runs also depend on
    // the viewer finding pic.jpg by itself. Other arguments go through unchanged.
    for (const std::string& a : c.args) argv.push_back(a == "pic" ? dir.File("pic") : a);
    BoundedRun run = RunViewerBounded(
        argv, EnvironmentWith({"MIRUKA_SCREEN=" + dir.File("screen.png"), "MIRUKA_DISPLAY=none",
                               "MIRUKA_CONVERT"}),
        "");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
    const std::string message = Sjis(c.message);
    // Must stop the test here: with a shorter output the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(run.output.size(), message.size());
    EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message);
    EXPECT_EQ(run.output.find("miruka:"), std::string::npos);
    // One line, and the file as the run named it.
    std::string errors = run.errors;
    const std::string path = dir.path() + "/";
    // Removes every occurrence of the temporary folder, whose name differs from run to run, so the
    // expected words can name plain pic.jpg.
    for (std::size_t at; (at = errors.find(path)) != std::string::npos;) errors.erase(at, path.size());
    ASSERT_EQ(errors.rfind("miruka: ", 0), 0u) << errors;
    // The first newline must also be the last character, which means exactly one line. The
    // assertion above has already ruled out an empty text, for which size() - 1 would wrap.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    EXPECT_NE(errors.find(c.words), std::string::npos) << errors;
    // Cases without a faulty byte carry -1 and are checked by their words alone.
    if (fixture.offset >= 0) {
      EXPECT_NE(errors.find("bad JPEG data in pic.jpg" + ByteWords(fixture.offset)), std::string::npos)
          << errors;
    }
  }
}

}  // namespace
