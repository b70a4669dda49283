// The conversions of MIRUKA_CONVERT=1: the header survey and the
// coefficient estimate, each converted stream against its reference tool
// (jpegtran, djpeg | cjpeg), the memory limit, damaged files, and the file
// services that serve the converted stream and tell each step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera_jpeg.h"
#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"
#include "platform/os/files.h"
#include "platform/os/jpeg_conversion.h"

namespace {

// A stdio stream over the bytes, as the conversion reads a file.
class MemoryFile {
 public:
  // The string is copied into bytes_ because fmemopen reads straight from that buffer, so it has
  // to outlive the caller's temporary and the stream. An empty string has no bytes to map, so an
  // empty temporary file stands in and the first read meets end of file.
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {
    file_ = fmemopen(bytes_.empty() ? nullptr : bytes_.data(), bytes_.size(), "rb");
    if (bytes_.empty()) file_ = std::tmpfile();
  }
  // The stream is closed here, before bytes_ is destroyed, so it does not outlive the buffer it
  // reads from.
  ~MemoryFile() { std::fclose(file_); }
  // A copy would hold the same FILE* and both destructors would close it.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string bytes_;
  std::FILE* file_;
};

// Runs one conversion in memory, without the file services. The limit is in bytes of coefficients;
// tests lower it to reach the refusal with small pictures. The stream closes on return, so what
// the tests look at afterwards has to come from the returned Conversion.
Conversion Convert(const std::string& jpeg, uint64_t limit = kConversionMemoryLimit) {
  MemoryFile file(jpeg);
  return ConvertToSequential(file.get(), limit);
}

FirstFrame FrameOf(const std::string& jpeg) {
  MemoryFile file(jpeg);
  return ReadFirstFrame(file.get());
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Photo(int width, int height, int channels, const std::vector<std::string>& options) {
  return Cjpeg(SyntheticPhoto(width, height, channels, 3), options);
}

// The file with the APP0 segment cjpeg writes after SOI replaced by `segments`.
std::string ReplaceApp0(const std::string& jpeg, const std::string& segments) {
  // SOI takes bytes 0 and 1, the APP0 marker 2 and 3, and the big-endian length 4 and 5. The
  // length counts its own two bytes but not the marker, so the segment ends at 4 + length: a
  // length of 16 gives offset 20. The casts keep a byte of 0x80 or more from being sign-extended.
  // The input must start with SOI and APP0, as cjpeg's output does.
  std::size_t app0_end = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  return jpeg.substr(0, 2) + segments + jpeg.substr(app0_end);
}

// APP0 stays in place here and the new segments follow it, unlike in ReplaceApp0, where they
// become the first thing after SOI.
std::string InsertAfterApp0(const std::string& jpeg, const std::string& segments) {
  std::size_t app0_end = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  return jpeg.substr(0, app0_end) + segments + jpeg.substr(app0_end);
}

// The builders passed in make no Soi() call, since their segments are spliced into a file that
// already has its start of image.
std::string SegmentsOf(const JpegBuilder& builder) { return builder.bytes(); }

// A source file and the kind of the single step expected for it. The kind defaults to the
// rewriting of the coding; the separate-scan rows override it.
struct TwinCase {
  const char* what;
  std::string jpeg;
  ConversionKind kind = ConversionKind::kCoding;
};

// The odd sizes leave partial sampling units at the right and bottom edges, and the restart rows
// add markers inside the entropy-coded data. The segment rows vary what stands right after SOI,
// since that decides whether the converted stream gets a JFIF segment of its own.
std::vector<TwinCase> TwinCases() {
  const std::string progressive = Photo(64, 48, 3, {"-progressive"});
  return {
      {"progressive 4:2:0", progressive},
      {"progressive 4:4:4", Photo(40, 24, 3, {"-progressive", "-sample", "1x1"})},
      {"progressive 4:2:2, odd size", Photo(37, 23, 3, {"-progressive", "-sample", "2x1"})},
      {"progressive greyscale", Photo(50, 30, 1, {"-progressive"})},
      {"progressive with restarts", Photo(64, 48, 3, {"-progressive", "-restart", "1"})},
      {"arithmetic sequential", Photo(64, 48, 3, {"-arithmetic"})},
      {"arithmetic progressive", Photo(64, 48, 3, {"-arithmetic", "-progressive"})},
      {"ZEPHA and COM segments kept",
       InsertAfterApp0(progressive,
                       SegmentsOf(JpegBuilder().Zepha(1, std::string(48, '\x05')).Com("a comment")))},
      {"Exif first: no JFIF segment added",
       ReplaceApp0(progressive, SegmentsOf(JpegBuilder().Segment(0xE1, std::string("Exif\0\0MM", 8))))},
      {"no APP0: a JFIF segment added", ReplaceApp0(progressive, "")},
      {"separate scans 4:2:0", CjpegSeparateScans(SyntheticPhoto(64, 48, 3, 3)),
       ConversionKind::kSeparateScans},
      {"separate scans 4:4:4, odd size, restarts",
       CjpegSeparateScans(SyntheticPhoto(37, 23, 3, 3), {"-sample", "1x1", "-restart", "1"}),
       ConversionKind::kSeparateScans},
  };
}

TEST(JpegConversion, GivesJpegtransSequentialStreamWithTheSameCoefficients) {
  for (const TwinCase& c : TwinCases()) {
    // The step count is asserted rather than expected further down because steps[0] is read right
    // after it. An extra step, such as an orientation nobody asked for, would fail there too.
    Conversion conversion = Convert(c.jpeg);
    ASSERT_EQ(conversion.end, ConversionEnd::kConverted) << c.what << ": " << conversion.reason;
    ASSERT_EQ(conversion.steps.size(), 1u) << c.what;
    EXPECT_EQ(conversion.steps[0].kind, c.kind) << c.what;
    const std::string converted = AsString(conversion.bytes);
    // The comparison is byte for byte, so segment order, Huffman tables and scan layout must agree
    // with jpegtran's, not just the picture.
    EXPECT_EQ(converted, Jpegtran(c.jpeg)) << c.what;
    EXPECT_EQ(FrameOf(converted).sof_code, 0xC0) << c.what;
    // Untouched coefficients decode to the very same pixels.
    EXPECT_EQ(Djpeg(converted).samples, Djpeg(c.jpeg).samples) << c.what;
  }
}

// kNotNeeded is an answer, not an error: bytes stays empty and the source has to be read in its
// place. The rows cover sequential files that need no rewriting, frame types that are not
// converted, and input where no frame header is reached, either because a scan comes first or
// because the data does not start with SOI.
TEST(JpegConversion, LeavesFilesItCannotHelpAsTheyAre) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"baseline", Photo(32, 16, 3, {})},
      {"extended sequential", JpegBuilder().Soi().Sof(0xC1, 8, 16, 16, {{1, 1, 1, 0}}).Eoi().bytes()},
      {"lossless", JpegBuilder().Soi().Sof(0xC3, 8, 16, 16, {{1, 1, 1, 0}}).Eoi().bytes()},
      {"hierarchical", JpegBuilder().Soi().Sof(0xC5, 8, 16, 16, {{1, 1, 1, 0}}).Eoi().bytes()},
      {"scan before any frame", JpegBuilder().Soi().Sos({{1, 0}}).Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}).bytes()},
      {"junk before the start of image",
       "xx" + JpegBuilder().Soi().Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}).bytes()},
      {"PNG", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"empty", ""},
  };
  for (const auto& [what, jpeg] : cases) {
    Conversion conversion = Convert(jpeg);
    EXPECT_EQ(conversion.end, ConversionEnd::kNotNeeded) << what;
    EXPECT_TRUE(conversion.bytes.empty()) << what;
  }
}

// The walk goes from segment to segment by their lengths until it meets a frame header. It gives
// up at an end of image, or at a length that runs past the end of the file, even if a frame header
// follows.
TEST(JpegConversion, FirstFrameWalkSkipsSegmentsFillBytesAndStrayBytes) {
  struct WalkCase {
    const char* what;
    std::string jpeg;
    bool found;
    int sof_code;
    int height;
    int width;
    std::size_t components;
  };
  // Height comes before width in a frame header, and 300 and 500 differ so that swapping the two
  // would show. The first 10 bytes hold marker, length, precision, height, width and count, then
  // each component takes 3. The row cut at 14 bytes therefore keeps one whole component and one
  // byte of the next, and expects one.
  const std::string sof2 =
      JpegBuilder().Sof(0xC2, 8, 300, 500, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}).bytes();
  const std::vector<WalkCase> cases = {
      {"after tables and APPn",
       JpegBuilder().Soi().App0Jfif().Dqt8(0, 1).Segment(0xE1, std::string(300, 'x')).Raw(sof2).bytes(),
       true, 0xC2, 300, 500, 3},
      {"fill bytes before the marker", JpegBuilder().Soi().Bytes({0xFF, 0xFF}).Raw(sof2).bytes(), true,
       0xC2, 300, 500, 3},
      {"stray bytes between segments", JpegBuilder().Soi().Com("c").Bytes({1, 2, 3}).Raw(sof2).bytes(),
       true, 0xC2, 300, 500, 3},
      {"arithmetic progressive", JpegBuilder().Soi().Sof(0xCA, 8, 8, 16, {{1, 1, 1, 0}}).bytes(), true,
       0xCA, 8, 16, 1},
      {"header cut inside the components", JpegBuilder().Soi().Raw(sof2.substr(0, 14)).bytes(), true,
       0xC2, 300, 500, 1},
      {"end of image first", JpegBuilder().Soi().Eoi().Raw(sof2).bytes(), false, 0, 0, 0, 0},
      {"segment longer than the file", JpegBuilder().Soi().SegmentWithLength(0xE2, 60000, "ab").Raw(sof2).bytes(),
       false, 0, 0, 0, 0},
  };
  for (const WalkCase& c : cases) {
    FirstFrame frame = FrameOf(c.jpeg);
    EXPECT_EQ(frame.found, c.found) << c.what;
    // For a frame that is not found the numbers in the table are mere fillers and are not
    // compared.
    if (!c.found) continue;
    EXPECT_EQ(frame.sof_code, c.sof_code) << c.what;
    EXPECT_EQ(frame.height, c.height) << c.what;
    EXPECT_EQ(frame.width, c.width) << c.what;
    EXPECT_EQ(frame.components.size(), c.components) << c.what;
  }
  // The table compares just the number of components; this checks their factors. The first is 2 x
  // 2 and the third 1 x 1, in the order of the header.
  FirstFrame frame = FrameOf(JpegBuilder().Soi().Raw(sof2).bytes());
  ASSERT_EQ(frame.components.size(), 3u);
  EXPECT_EQ(frame.components[0].h, 2);
  EXPECT_EQ(frame.components[0].v, 2);
  EXPECT_EQ(frame.components[2].h, 1);
}

// A block is 8 x 8 coefficients of two bytes each, hence 128 bytes. Blocks are counted in whole
// sampling units: at 4:2:0 a unit is 16 x 16 pixels, so 17 pixels take two units each way, which
// makes 4 x 4 blocks of Y and 2 x 2 of each chroma component.
TEST(JpegConversion, CoefficientBytesCountWholeSamplingUnitsOfBlocks) {
  auto frame = [](int height, int width, std::vector<FirstFrame::Sampling> sampling) {
    FirstFrame f;
    f.found = true;
    f.sof_code = 0xC2;
    f.height = height;
    f.width = width;
    f.components = std::move(sampling);
    return f;
  };
  struct Case {
    const char* what;
    FirstFrame frame;
    uint64_t bytes;
  };
  // The limit row is 2048 x 1024 blocks, exactly 256 MiB, and one pixel row more adds a whole row
  // of 1024 blocks. The largest frame comes to 24 GiB, which needs 64-bit arithmetic. A result of
  // 0 means that no size can be told: the height is still 0, or a factor lies outside 1 to 4.
  const std::vector<Case> cases = {
      {"16 x 16 grey: 4 blocks", frame(16, 16, {{1, 1}}), 4 * 128},
      {"17 x 17 grey: 3 x 3 blocks", frame(17, 17, {{1, 1}}), 9 * 128},
      // Y: 3 x 3 blocks rounded up to 4 x 4; Cb, Cr: 2 x 2 each.
      {"17 x 17 4:2:0", frame(17, 17, {{2, 2}, {1, 1}, {1, 1}}), (16 + 4 + 4) * 128},
      {"exactly the limit", frame(16384, 8192, {{1, 1}}), kConversionMemoryLimit},
      {"one row over the limit", frame(16385, 8192, {{1, 1}}), kConversionMemoryLimit + 1024 * 128},
      {"largest frame", frame(65535, 65535, {{1, 1}, {1, 1}, {1, 1}}), 3ull * 8192 * 8192 * 128},
      {"no height yet (DNL)", frame(0, 640, {{1, 1}}), 0},
      {"sampling factor 0", frame(16, 16, {{0, 1}}), 0},
      {"sampling factor 5", frame(16, 16, {{1, 5}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CoefficientBytes(c.frame), c.bytes) << c.what;
}

TEST(JpegConversion, RefusesFramesWhoseCoefficientsExceedTheLimitBeforeDecoding) {
  // Only the frame header: nothing could be decoded, the size alone refuses it.
  const std::string huge =
      JpegBuilder().Soi().Sof(0xC2, 8, 65535, 65535, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}).bytes();
  // At 4:2:0 the 65535 pixels round up to 4096 units each way. Y takes 8192 x 8192 blocks and the
  // chroma components 4096 x 4096 each, together 100663296 blocks or 12288 MiB, the figure the
  // reason must name.
  Conversion conversion = Convert(huge);
  EXPECT_EQ(conversion.end, ConversionEnd::kTooLarge);
  EXPECT_NE(conversion.reason.find("more than the conversion's limit of 256 MiB"), std::string::npos)
      << conversion.reason;
  EXPECT_NE(conversion.reason.find("12288 MiB"), std::string::npos) << conversion.reason;

  // The limit is inclusive: 64 x 48 at 4:2:0 holds 72 blocks.
  const std::string small = Photo(64, 48, 3, {"-progressive"});
  // 64 x 48 is 4 x 3 units of 6 blocks, 72 in all or 9216 bytes. A limit of exactly that converts;
  // one byte less refuses.
  EXPECT_EQ(Convert(small, 72 * 128).end, ConversionEnd::kConverted);
  EXPECT_EQ(Convert(small, 72 * 128 - 1).end, ConversionEnd::kTooLarge);
}

// Where the segments of a JPEG file begin: the offset of every marker
// `code` of the top-level walk (entropy-coded data skipped).
std::vector<std::size_t> MarkerOffsets(const std::string& jpeg, int code) {
  std::vector<std::size_t> offsets;
  // Each pair of bytes after SOI is compared; no segment length is followed. In entropy-coded data
  // an FF is followed by 00 or belongs to a restart marker, so codes such as 0xC4 or 0xDA do not
  // turn up there. Callers take front() or back() of the result, which needs at least one match.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == code) {
      offsets.push_back(i);
    }
  }
  return offsets;
}

std::string WithoutSegmentAt(const std::string& jpeg, std::size_t at) {
  // The length does not count the two marker bytes, so the segment covers 2 + length bytes from
  // `at`, which must point at the FF of a marker that has a length.
  std::size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
  return jpeg.substr(0, at) + jpeg.substr(at + 2 + length);
}

// Every end of a damaged file is a converted stream or a failure with a
// reason; never a crash, a hang, or an exit of the process.
void ExpectConvertedOrFailed(const std::string& jpeg, const std::string& what) {
  // kNotNeeded passes as well, since damage in or before the frame header can leave no frame that
  // asks for conversion. kTooLarge does not pass: one changed byte makes just one side of the
  // small test picture huge, which stays far below the limit. ASSERT_TRUE leaves this helper
  // alone; the calling test goes on with its next damaged file.
  Conversion conversion = Convert(jpeg);
  ASSERT_TRUE(conversion.end == ConversionEnd::kConverted || conversion.end == ConversionEnd::kFailed ||
              conversion.end == ConversionEnd::kNotNeeded)
      << what;
  if (conversion.end == ConversionEnd::kFailed) {
    EXPECT_FALSE(conversion.reason.empty()) << what;
  }
  if (conversion.end == ConversionEnd::kConverted) {
    const std::string converted = AsString(conversion.bytes);
    EXPECT_EQ(converted.substr(0, 2), "\xFF\xD8") << what;
    EXPECT_EQ(converted.substr(converted.size() - 2), "\xFF\xD9") << what;
    FirstFrame frame = FrameOf(converted);
    // 0xC1 is accepted besides 0xC0 because libjpeg writes it when a sequential stream breaks the
    // baseline rules, for example with 16-bit quantization tables, and a changed byte can bring
    // that about.
    EXPECT_TRUE(frame.sof_code == 0xC0 || frame.sof_code == 0xC1) << what;
  }
}

TEST(JpegConversion, DamagedFilesEndInAStreamOrAFailureWithAReason) {
  const std::string jpeg = Photo(48, 32, 3, {"-progressive"});
  // Multiplying before dividing spreads the nine cuts over the file; size / 10 first would lose
  // the remainder.
  for (int tenth = 1; tenth < 10; ++tenth) {
    std::size_t cut = jpeg.size() * tenth / 10;
    ExpectConvertedOrFailed(jpeg.substr(0, cut), "cut at " + std::to_string(cut));
  }
  // Starting at 2 keeps SOI whole, so the damage reaches the decoder rather than being turned away
  // as another kind of file. 0xFF inverts a byte and 0x10 changes a single bit of it.
  for (std::size_t at = 2; at < jpeg.size(); at += 5) {
    for (uint8_t mask : {0xFF, 0x10}) {
      std::string flipped = jpeg;
      flipped[at] = static_cast<char>(flipped[at] ^ mask);
      ExpectConvertedOrFailed(flipped, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
    }
  }

  // Cut inside the first scan: libjpeg passes over the missing data.
  std::size_t first_scan = MarkerOffsets(jpeg, 0xDA).front();
  // The header of this three-component scan takes 14 bytes, so the cut at 20 leaves 6 bytes of
  // coded data. The result is still a complete stream, in contrast to the failures below.
  EXPECT_EQ(Convert(jpeg.substr(0, first_scan + 20)).end, ConversionEnd::kConverted);

  struct Failure {
    const char* what;
    std::string jpeg;
  };
  std::string zero_sampling = jpeg;
  // Counted from the marker, precision is at 4, height at 5, width at 7, the component count at 9,
  // the first component's id at 10 and its two sampling factors, packed in one byte, at 11. The
  // 12-bit row below changes the byte at 4.
  std::size_t sof = MarkerOffsets(jpeg, 0xC2).front();
  zero_sampling[sof + 11] = 0x00;  // the first component's factors
  const std::vector<Failure> failures = {
      {"Huffman tables left out", WithoutSegmentAt(jpeg, MarkerOffsets(jpeg, 0xC4).front())},
      {"sampling factors 0", zero_sampling},
      {"12-bit samples", jpeg.substr(0, sof + 4) + '\x0c' + jpeg.substr(sof + 5)},
  };
  for (const Failure& f : failures) {
    // These files still announce a progressive frame, so the survey asks for a conversion and the
    // error comes up during it. It has to return as kFailed with a reason.
    Conversion conversion = Convert(f.jpeg);
    EXPECT_EQ(conversion.end, ConversionEnd::kFailed) << f.what;
    EXPECT_FALSE(conversion.reason.empty()) << f.what;
  }
}

TEST(JpegConversion, RefusesMoreScansThanTheLimit) {
  // The last scan again and again: libjpeg only warns of the bogus
  // progression, the scan count stops it.
  const std::string jpeg = Photo(8, 8, 1, {"-progressive"});
  // The copy runs from the last scan's SOS up to, but not including, the two bytes of EOI. Huffman
  // tables stay defined until replaced, so the repeats need no table segment of their own.
  std::size_t last_scan = MarkerOffsets(jpeg, 0xDA).back();
  const std::string scan = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
  const int scans = static_cast<int>(MarkerOffsets(jpeg, 0xDA).size());
  // `total` counts the scans already in the file, so total - scans copies are added before EOI is
  // put back. It must not be smaller than `scans`, or the file comes back with the scans it had.
  auto with_scans = [&](int total) {
    std::string more = jpeg.substr(0, jpeg.size() - 2);
    for (int i = scans; i < total; ++i) more += scan;
    return more + "\xFF\xD9";
  };
  // The limit is inclusive, as the memory limit is: exactly kConversionScanLimit scans convert and
  // one more fails.
  EXPECT_EQ(Convert(with_scans(kConversionScanLimit)).end, ConversionEnd::kConverted);
  Conversion refused = Convert(with_scans(kConversionScanLimit + 1));
  EXPECT_EQ(refused.end, ConversionEnd::kFailed);
  EXPECT_EQ(refused.reason, "it has more than 1000 scans");
}

// ---------------------------------------------------------------------------
// The survey, the orientation and the colours

TEST(JpegSurvey, ReadsTheExifOrientationOfTheFirstDirectoryOnly) {
  // 0 stands for no usable orientation; the valid values are 1 to 8. The size goes along with the
  // pointer, so that the cut bodies test the reader's own bounds checks.
  auto orientation = [](const std::string& body) {
    return ExifOrientation(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  };
  // The body is 6 bytes of Exif identifier, an 8-byte TIFF header, a 2-byte entry count and then
  // entries of 12 bytes. In Motorola order the low byte of a number comes last, so the edits below
  // hit the type of the second entry, the magic number 42, and the top byte of the directory's
  // offset, which 0x7F sends far past the end.
  const std::string motorola = ExifBody(6);
  std::string wrong_type = motorola;
  wrong_type[6 + 8 + 2 + 12 + 3] = 4;  // the orientation entry's type: LONG
  std::string bad_magic = motorola;
  bad_magic[6 + 3] = 43;
  std::string huge_directory = motorola;
  huge_directory[6 + 4] = '\x7F';
  struct Case {
    const char* what;
    std::string body;
    int orientation;
  };
  const std::vector<Case> cases = {
      {"Motorola order", motorola, 6},
      {"Intel order", ExifBody(8, true), 8},
      {"upright", ExifBody(1), 1},
      {"out of range", ExifBody(9), 0},
      {"zero", ExifBody(0), 0},
      {"type not SHORT", wrong_type, 0},
      {"not a TIFF structure", bad_magic, 0},
      {"directory past the end", huge_directory, 0},
      {"cut inside the orientation entry", motorola.substr(0, motorola.size() - 8), 0},
      {"cut inside the header", motorola.substr(0, 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(orientation(c.body), c.orientation) << c.what;
}

FileSurvey SurveyOf(const std::string& jpeg) {
  MemoryFile file(jpeg);
  return SurveyFile(file.get());
}

TEST(JpegSurvey, DecidesTheColoursAsLibjpegDoes) {
  // The quantization table index and the 1 x 1 sampling are the same for each component, so that
  // just the ids and the marker segments can decide the colours.
  auto frame = [](std::vector<int> ids) {
    std::vector<FrameComponent> components;
    for (int id : ids) components.push_back({id, 1, 1, 0});
    return JpegBuilder().Sof0(8, 8, components).bytes();
  };
  // The text has zero bytes in it, so its length of 11 is given: 5 letters and three 2-byte
  // fields. The transform follows as the twelfth byte.
  auto adobe = [](int transform) {
    return JpegBuilder().Segment(0xEE, std::string("Adobe\0\x64\0\0\0\0", 11) + static_cast<char>(transform))
        .bytes();
  };
  const std::string jfif = JpegBuilder().App0Jfif().bytes();
  const std::string soi = "\xFF\xD8";
  struct Case {
    const char* what;
    std::string jpeg;
    StoredColours colours;
  };
  // With three components, JFIF decides first, then Adobe's transform, then the ids. With four,
  // transform 2 means YCCK, and 0 or no Adobe segment means CMYK. A single component is grey
  // whatever the Adobe segment says.
  const std::vector<Case> cases = {
      {"ids 1 2 3", soi + frame({1, 2, 3}), StoredColours::kYccOrGrey},
      {"ids R G B", soi + frame({'R', 'G', 'B'}), StoredColours::kRgb},
      {"JFIF wins over R G B", soi + jfif + frame({'R', 'G', 'B'}), StoredColours::kYccOrGrey},
      {"Adobe transform 0", soi + adobe(0) + frame({1, 2, 3}), StoredColours::kRgb},
      {"Adobe transform 1 wins over R G B", soi + adobe(1) + frame({'R', 'G', 'B'}),
       StoredColours::kYccOrGrey},
      {"JFIF wins over Adobe 0", soi + jfif + adobe(0) + frame({1, 2, 3}), StoredColours::kYccOrGrey},
      {"four, no Adobe", soi + frame({1, 2, 3, 4}), StoredColours::kCmyk},
      {"four, Adobe 0", soi + adobe(0) + frame({1, 2, 3, 4}), StoredColours::kCmyk},
      {"four, Adobe 2", soi + adobe(2) + frame({1, 2, 3, 4}), StoredColours::kYcck},
      {"grey", soi + adobe(0) + frame({1}), StoredColours::kYccOrGrey},
  };
  for (const Case& c : cases) EXPECT_EQ(ColoursOf(SurveyOf(c.jpeg)), c.colours) << c.what;

  // The colours are not looked at here but the other survey fields are: whether Exif comes first,
  // the orientation, and the components of the first scan. That count is 3 for an interleaved file
  // and 1 when each component has its own scan.
  const FileSurvey camera = SurveyOf(WithExifOrientation(Photo(16, 16, 3, {}), 3));
  EXPECT_TRUE(camera.exif_first);
  EXPECT_EQ(camera.orientation, 3);
  EXPECT_EQ(camera.first_scan_components, 3);
  EXPECT_EQ(SurveyOf(CjpegSeparateScans(SyntheticPhoto(16, 16, 3, 1))).first_scan_components, 1);
}

// The trimmed counts refer to the picture after turning. For orientation 6 the 7 partial rows at
// the stored bottom become columns, hence {6, 7, 0}; for 8 the 5 partial columns at the stored
// right become rows, hence {8, 0, 5}. 5 is a plain transposition, which keeps the partial units at
// the right and bottom, so nothing is dropped.
struct OrientationCase {
  int orientation;
  int trimmed_columns;  // of a 37 x 23 4:2:0 picture, as shown
  int trimmed_rows;
};

// 37 = 2 x 16 + 5 columns and 23 = 16 + 7 rows: the partial 16 x 16 units
// at the right and bottom edges are what jpegtran -trim drops.
const OrientationCase kOrientationCases[] = {
    {2, 5, 0}, {3, 5, 7}, {4, 0, 7}, {5, 0, 0}, {6, 7, 0}, {7, 7, 5}, {8, 0, 5},
};

TEST(JpegConversion, AppliesTheExifOrientationAsJpegtranTrimDoes) {
  const std::string baseline = Photo(37, 23, 3, {});
  for (const OrientationCase& c : kOrientationCases) {
    // The last argument follows the parity of the orientation, so both of its settings are run
    // over the table.
    const std::string jpeg = WithExifOrientation(baseline, c.orientation, c.orientation % 2 == 0);
    const std::string what = "orientation " + std::to_string(c.orientation);
    Conversion conversion = Convert(jpeg);
    ASSERT_EQ(conversion.end, ConversionEnd::kConverted) << what << ": " << conversion.reason;
    ASSERT_EQ(conversion.steps.size(), 1u) << what;
    const ConversionStep& step = conversion.steps[0];
    EXPECT_EQ(step.kind, ConversionKind::kOrientation) << what;
    EXPECT_EQ(step.orientation, c.orientation) << what;
    EXPECT_EQ(step.trimmed_columns, c.trimmed_columns) << what;
    EXPECT_EQ(step.trimmed_rows, c.trimmed_rows) << what;
    const std::string converted = AsString(conversion.bytes);
    EXPECT_EQ(FrameOf(converted).sof_code, 0xC0) << what;
    // Decoded samples are compared, not bytes, so the segments of the two streams may differ.
    EXPECT_EQ(Djpeg(converted).samples, Djpeg(Jpegtran(jpeg, JpegtranOrientation(c.orientation))).samples)
        << what;
  }
  // Upright: nothing to do.
  EXPECT_EQ(Convert(WithExifOrientation(baseline, 1)).end, ConversionEnd::kNotNeeded);
}

// A stored picture turned 90 degrees clockwise: pixel (x, y) of the result
// is pixel (y, height - 1 - x) of the original.
TEST(JpegConversion, TheOrientationTurnsThePictureTheRightWay) {
  // 4:4:4, whole blocks: nothing trimmed, every pixel has its place.
  const Image photo = SyntheticPhoto(32, 16, 3, 5);
  // Both sides of 32 x 16 are multiples of the 8-pixel unit at 4:4:4. Without subsampling no
  // chroma interpolation blurs the comparison of single pixels.
  const std::string jpeg = WithExifOrientation(Cjpeg(photo, {"-sample", "1x1", "-quality", "100"}), 6);
  Conversion conversion = Convert(jpeg);
  ASSERT_EQ(conversion.end, ConversionEnd::kConverted) << conversion.reason;
  const Image stored = Djpeg(jpeg);
  const Image shown = Djpeg(AsString(conversion.bytes));
  ASSERT_EQ(shown.width, 16);
  ASSERT_EQ(shown.height, 32);
  // Sums the absolute differences over 16 x 32 x 3 = 1536 samples. Shown pixel (0, 0) is held
  // against stored (0, 15), the bottom left corner, and (15, 31) against (31, 0). A turn the other
  // way would put unrelated pixels side by side and push the mean above one level.
  double error = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      for (int c = 0; c < 3; ++c) error += std::abs(shown.at(x, y, c) - stored.at(y, stored.height - 1 - x, c));
    }
  }
  // The same coefficients moved: only the rounding of the inverse DCT differs.
  EXPECT_LT(error / (16 * 32 * 3), 1.0);
}

// `colours` is what the survey must find in the source and what the step must report; the
// converted stream itself is YCbCr.
struct ColourCase {
  const char* what;
  std::string jpeg;
  StoredColours colours;
};

std::vector<ColourCase> ColourCases() {
  // One CMYK picture feeds both four-component files, which differ in the flag that selects YCCK.
  const Image cmyk = SyntheticCmyk(37, 23, 4);
  return {
      {"RGB (cjpeg -rgb)", Photo(37, 23, 3, {"-rgb"}), StoredColours::kRgb},
      {"RGB progressive", Photo(40, 24, 3, {"-rgb", "-progressive"}), StoredColours::kRgb},
      {"CMYK", EncodeFourComponents(cmyk, false), StoredColours::kCmyk},
      {"YCCK", EncodeFourComponents(cmyk, true), StoredColours::kYcck},
  };
}

TEST(JpegConversion, EncodesRgbCmykAndYcckAgainAsDjpegThenCjpegQuality95) {
  for (const ColourCase& c : ColourCases()) {
    Conversion conversion = Convert(c.jpeg);
    ASSERT_EQ(conversion.end, ConversionEnd::kConverted) << c.what << ": " << conversion.reason;
    ASSERT_EQ(conversion.steps.size(), 1u) << c.what;
    EXPECT_EQ(conversion.steps[0].kind, ConversionKind::kColours) << c.what;
    EXPECT_EQ(conversion.steps[0].colours, c.colours) << c.what;
    const std::string converted = AsString(conversion.bytes);
    const FileSurvey survey = SurveyOf(converted);
    EXPECT_EQ(survey.frame.sof_code, 0xC0) << c.what;
    ASSERT_EQ(survey.frame.components.size(), 3u) << c.what;
    // Factors of 1 x 1 throughout mean 4:4:4, so the new encoding loses no chroma resolution.
    for (const FirstFrame::Sampling& s : survey.frame.components) {
      EXPECT_TRUE(s.h == 1 && s.v == 1) << c.what;
    }
    EXPECT_EQ(ColoursOf(survey), StoredColours::kYccOrGrey) << c.what;
    // The same decode and the same encoder settings: the very same pixels.
    EXPECT_EQ(Djpeg(converted).samples, Djpeg(DjpegThenCjpeg95(c.jpeg)).samples) << c.what;
  }
}

// The colours or the lossless rewriting first, then the orientation, on
// what the first step made.
TEST(JpegConversion, TheOrientationComesAfterTheFirstStep) {
  // Each file needs two steps, and the twins run the reference tools in the same order. The order
  // shows in the trimming, which depends on the sampling units of the stream the first step made.
  const std::string progressive = WithExifOrientation(Photo(37, 23, 3, {"-progressive"}), 6);
  const std::string rgb = WithExifOrientation(Photo(37, 23, 3, {"-rgb"}), 8);
  struct Case {
    const char* what;
    std::string jpeg;
    ConversionKind first;
    std::string twin;
    int trimmed_columns;
    int trimmed_rows;
  };
  // The progressive file keeps its 4:2:0 sampling, so its units are 16 x 16: the 23 stored rows
  // leave 7 over, which orientation 6 shows as columns.
  const std::vector<Case> cases = {
      {"progressive, 6", progressive, ConversionKind::kCoding,
       Jpegtran(progressive, JpegtranOrientation(6)), 7, 0},
      // 4:4:4 after the colours: 8 x 8 units, 5 columns of 37 trimmed, shown as rows.
      {"RGB, 8", rgb, ConversionKind::kColours, Jpegtran(DjpegThenCjpeg95(rgb), JpegtranOrientation(8)),
       0, 5},
  };
  for (const Case& c : cases) {
    Conversion conversion = Convert(c.jpeg);
    ASSERT_EQ(conversion.end, ConversionEnd::kConverted) << c.what << ": " << conversion.reason;
    ASSERT_EQ(conversion.steps.size(), 2u) << c.what;
    // Steps are listed in the order they ran. The trimmed counts belong to the second step, since
    // the first one drops no pixels.
    EXPECT_EQ(conversion.steps[0].kind, c.first) << c.what;
    EXPECT_EQ(conversion.steps[1].kind, ConversionKind::kOrientation) << c.what;
    EXPECT_EQ(conversion.steps[1].trimmed_columns, c.trimmed_columns) << c.what;
    EXPECT_EQ(conversion.steps[1].trimmed_rows, c.trimmed_rows) << c.what;
    EXPECT_EQ(Djpeg(AsString(conversion.bytes)).samples, Djpeg(c.twin).samples) << c.what;
  }
}

TEST(JpegConversion, EveryKindRefusesAPictureOverTheLimit) {
  // 64 x 48: 4:2:0 holds 72 blocks; 4:4:4 (the colours' encoding) 144.
  struct Case {
    const char* what;
    std::string jpeg;
    uint64_t fits;  // the smallest limit that converts it
  };
  const Image cmyk = SyntheticCmyk(64, 48, 2);
  // CMYK holds 48 blocks in each of 4 components, 192 in all, which also covers the 144 of the new
  // encoding. Turning needs the source and the turned coefficients at once, hence twice 72 blocks
  // or 18432 bytes.
  const std::vector<Case> cases = {
      {"separate scans", CjpegSeparateScans(SyntheticPhoto(64, 48, 3, 2)), 72 * 128},
      {"CMYK 4:4:4: its four components", EncodeFourComponents(cmyk, false), 4 * 48 * 128},
      {"orientation: the coefficients twice", WithExifOrientation(Photo(64, 48, 3, {}), 6), 2 * 72 * 128},
  };
  for (const Case& c : cases) {
    // Both sides of the boundary are tried, so an estimate that is too low or too high by a single
    // byte fails.
    EXPECT_EQ(Convert(c.jpeg, c.fits).end, ConversionEnd::kConverted) << c.what;
    Conversion refused = Convert(c.jpeg, c.fits - 1);
    EXPECT_EQ(refused.end, ConversionEnd::kTooLarge) << c.what;
    EXPECT_NE(refused.reason.find("more than the conversion's limit"), std::string::npos)
        << c.what << ": " << refused.reason;
  }
}

// ---------------------------------------------------------------------------
// The file services

std::string ReadWholeHandle(int handle, int block) {
  std::string bytes;
  std::vector<uint8_t> buffer(block);
  for (;;) {
    // A positive result is the number of bytes delivered, which may be less than a block, so just
    // that many are appended. 0 is the end of the file and a negative number a failure. Both end
    // the loop, and the failure is recorded by the expectation.
    int got = ReadFileBlock(handle, buffer.data(), block);
    if (got <= 0) {
      EXPECT_EQ(got, 0);
      return bytes;
    }
    bytes.append(buffer.begin(), buffer.begin() + got);
  }
}

// Opens, reads in blocks of `block` bytes and closes; what the run's
// standard error got meanwhile goes to `errors`.
std::string ReadThroughFileServices(const std::string& path, std::string& errors, int block = 1000) {
  // The capture starts before the open, because the conversion and its messages happen behind
  // these calls. gtest allows one capture at a time, so it has to be ended before this function
  // returns.
  testing::internal::CaptureStderr();
  int handle = OpenFileForReading(path.c_str());
  // A refused open comes back as text, such as "<open -2>", so a test can compare it like any
  // other content.
  std::string bytes = handle >= 0 ? ReadWholeHandle(handle, block) : "<open " + std::to_string(handle) + ">";
  CloseFile(handle);
  errors = testing::internal::GetCapturedStderr();
  return bytes;
}

TEST(JpegConversionFiles, AConvertedFileIsReadFromMemoryInBothPasses) {
  TempDir dir;
  const std::string path = dir.File("pic.jpg");
  const std::string progressive = Photo(64, 48, 3, {"-progressive"});
  WriteFileBytes(path, progressive);
  std::string errors;
  {
    // The inner block ends the setting "0" before "1" is made, so the two do not overlap.
    ScopedEnv off("MIRUKA_CONVERT", "0");
    EXPECT_EQ(ReadThroughFileServices(path, errors), progressive);
  }
  ScopedEnv on("MIRUKA_CONVERT", "1");
  const std::string twin = Jpegtran(progressive);
  EXPECT_EQ(ReadThroughFileServices(path, errors), twin);
  EXPECT_EQ(errors, "miruka: converted " + path +
                        ", a progressive JPEG file, losslessly in memory to a baseline stream\n");
  // Blocks of 7 bytes do not divide the stream the way 1000 does, so the read position must carry
  // over between calls. The silence shows that the second open does not announce a conversion
  // again.
  EXPECT_EQ(ReadThroughFileServices(path, errors, 7), twin) << "the second pass";
  EXPECT_EQ(errors, "") << "the second pass";

  // Another picture under the same name is converted anew.
  const std::string other = Photo(32, 32, 1, {"-progressive"});
  // The path stays the same, so a kept result must not be found by name alone.
  WriteFileBytes(path, other);
  EXPECT_EQ(ReadThroughFileServices(path, errors), Jpegtran(other));

  // A baseline file is read as it is.
  const std::string baseline = Photo(32, 16, 3, {});
  WriteFileBytes(path, baseline);
  EXPECT_EQ(ReadThroughFileServices(path, errors), baseline);
  EXPECT_EQ(errors, "");
}

TEST(JpegConversionFiles, TooLargeIsAnOpenWithoutMemoryAndAFailureReadsTheFileAsItIs) {
  TempDir dir;
  ScopedEnv on("MIRUKA_CONVERT", "1");
  const std::string path = dir.File("big.jpg");
  // 40000 x 40000 grey is 5000 x 5000 blocks of 128 bytes, about 3051.8 MiB, which the message
  // gives as 3052. The header is enough, as the size is checked before decoding.
  WriteFileBytes(path, JpegBuilder().Soi().Sof(0xC2, 8, 40000, 40000, {{1, 1, 1, 0}}).Eoi().bytes());
  std::string errors;
  // -2 is the open's answer for a picture over the limit. The source is not served in its place,
  // unlike after a failed conversion.
  EXPECT_EQ(ReadThroughFileServices(path, errors), "<open -2>");
  EXPECT_EQ(errors, "miruka: cannot convert " + path +
                        " to a baseline stream: its coefficients would need 3052 MiB of memory, "
                        "more than the conversion's limit of 256 MiB\n");

  // No Huffman tables: the conversion fails once, told once, and the file
  // itself is read, for the viewer to refuse as it always has.
  const std::string broken_path = dir.File("broken.jpg");
  const std::string progressive = Photo(48, 32, 3, {"-progressive"});
  const std::string broken = WithoutSegmentAt(progressive, MarkerOffsets(progressive, 0xC4).front());
  WriteFileBytes(broken_path, broken);
  EXPECT_EQ(ReadThroughFileServices(broken_path, errors), broken);
  // rfind from position 0 tests for a prefix. The rest of the line is the reason, whose wording is
  // left open here.
  EXPECT_EQ(errors.rfind("miruka: cannot convert " + broken_path + " to a baseline stream: ", 0), 0u)
      << errors;
  // The failure is remembered between the passes: the file is served again without a second
  // message.
  EXPECT_EQ(ReadThroughFileServices(broken_path, errors), broken);
  EXPECT_EQ(errors, "") << "the second pass";
}

TEST(JpegConversionFiles, EachStepIsToldOnceAndTheFileStaysUntouched) {
  TempDir dir;
  ScopedEnv on("MIRUKA_CONVERT", "1");
  const std::string path = dir.File("pic.jpg");
  struct Case {
    const char* what;
    std::string jpeg;
    std::string errors;  // after "miruka: ", with the path for "@"
  };
  // The picture is baseline, so the orientation is the one thing to do, and the zeroed factors
  // make that step fail. The factors are at offset 11 of the frame header, as in the damaged files
  // above.
  std::string untransformable = WithExifOrientation(Photo(32, 16, 3, {}), 3);
  untransformable[MarkerOffsets(untransformable, 0xC0).front() + 11] = 0;  // sampling factors 0
  const std::vector<Case> cases = {
      {"separate scans", CjpegSeparateScans(SyntheticPhoto(40, 24, 3, 2)),
       "converted @ losslessly in memory: its 3 components, in scans of their own, rewritten as one "
       "interleaved scan\n"},
      {"CMYK", EncodeFourComponents(SyntheticCmyk(16, 16), false),
       "converted @ from CMYK to YCbCr 4:4:4 at quality 95, in memory; this conversion is not lossless\n"},
      {"arithmetic, turned", WithExifOrientation(Photo(37, 23, 3, {"-arithmetic"}), 6),
       "converted @, an arithmetic-coded JPEG file, losslessly in memory to a baseline stream\n"
       "miruka: applied the EXIF orientation of @ losslessly in memory (6: turned 90 degrees clockwise), "
       "the partial edge blocks trimmed as jpegtran -trim does (7 columns and 0 rows less)\n"},
      {"mirrored, whole blocks", WithExifOrientation(Photo(32, 16, 3, {}), 2),
       "applied the EXIF orientation of @ losslessly in memory (2: mirrored left to right), no partial "
       "edge block to trim\n"},
      {"turned, no Huffman tables: read as it is", untransformable,
       "cannot apply the EXIF orientation of @ (3: turned 180 degrees): Bogus sampling factors\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(path, c.jpeg);
    std::string expected = "miruka: " + c.errors;
    // The search starts from the beginning after each replacement, so the path itself must hold no
    // '@'. The turned arithmetic file has two, one for each step's message.
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, path);
    std::string errors;
    const std::string bytes = ReadThroughFileServices(path, errors);
    EXPECT_EQ(errors, expected) << c.what;
    // The failed orientation must leave the bytes exactly as stored. For the other rows the start
    // of image is checked here; their content is compared with the reference tools in the
    // conversion tests.
    if (c.jpeg == untransformable) {
      EXPECT_EQ(bytes, c.jpeg) << c.what;
    }
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << c.what;
    // Each case overwrites the same path, yet its own message is expected in the first pass and
    // none in the second. What has been told must therefore depend on the file's present state,
    // not just its name.
    EXPECT_EQ(ReadThroughFileServices(path, errors), bytes) << c.what << ", the second pass";
    EXPECT_EQ(errors, "") << c.what << ", the second pass";
    // Read directly from disk, past the file services, which would hand out the converted stream.
    EXPECT_EQ(ReadFileBytes(path), c.jpeg) << c.what << ": the file itself is untouched";
  }
}

TEST(JpegConversionFiles, WithoutTheVariableAnRgbFileGetsANoteOnceAndIsReadAsItIs) {
  TempDir dir;
  // The variable is set to "0" explicitly so that a value from the surrounding environment cannot
  // switch the conversion on.
  ScopedEnv off("MIRUKA_CONVERT", "0");
  const std::string path = dir.File("pic.jpg");
  struct Case {
    const char* what;
    std::string jpeg;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"RGB", Photo(32, 16, 3, {"-rgb"}), true},
      {"YCbCr", Photo(32, 16, 3, {}), false},
      {"RGB progressive: refused, told so otherwise", Photo(32, 16, 3, {"-rgb", "-progressive"}), false},
      {"CMYK: refused as it always was", EncodeFourComponents(SyntheticCmyk(16, 16), false), false},
      {"turned: shown as stored", WithExifOrientation(Photo(32, 16, 3, {}), 6), false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(path, c.jpeg);
    std::string errors;
    EXPECT_EQ(ReadThroughFileServices(path, errors), c.jpeg) << c.what;
    // The note goes to the baseline RGB file, which is opened and shown, but with wrong colours.
    // The other rows must stay silent at this point, and each one is served byte for byte.
    EXPECT_EQ(errors, c.noted ? "miruka: " + path +
                                    " holds RGB samples, which the viewer decodes as YCbCr: its colours "
                                    "will be wrong; MIRUKA_CONVERT=1 shows them right, converted in memory\n"
                              : "")
        << c.what;
    // The note is given on the first read of the file and must not come again on the second,
    // though the content served stays the same.
    EXPECT_EQ(ReadThroughFileServices(path, errors), c.jpeg) << c.what;
    EXPECT_EQ(errors, "") << c.what << ", the second pass";
  }
}

}  // namespace
