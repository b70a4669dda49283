/*
 * Reads a JPEG's headers, without decoding, to learn its frame, colour marks, EXIF orientation and
 * how many components the first scan holds. SurveyFile walks the stream marker by marker and stops
 * at the first scan, the end marker, a second frame or a broken length, returning what it has
 * gathered so far. ColoursOf and CoefficientBytes then work from that result, with no further
 * reading. The stream has to stand at the start of the file, and is left wherever the walk
 * stopped.
 */
#include "platform/os/jpeg_survey.h"

#include <cstring>
#include <string>

#include "common/marker_codes.h"

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp14 = 0xEE;

// Two bytes, big-endian; -1 at the end of the file.
int ReadWordFrom(std::FILE* file) {
  // Two statements fix the order of the reads; inside one expression it would be unspecified.
  int high = std::getc(file);
  int low = std::getc(file);
  if (high == EOF || low == EOF) return -1;
  return high << 8 | low;
}

// Up to `size` bytes of a segment body: fewer when the file ends first.
std::string ReadBodyFrom(std::FILE* file, int size) {
  std::string body(static_cast<std::size_t>(size), '\0');
  body.resize(std::fread(body.data(), 1, body.size(), file));
  return body;
}

// char may be signed: without the cast 0xFF could come out as -1. The caller checks that `at` is
// inside the body.
uint8_t ByteAt(const std::string& body, std::size_t at) { return static_cast<uint8_t>(body[at]); }

// The frame header after its marker from the body the length word
// announced: precision, height, width, the component count and three bytes
// per component, as far as both the length and the file hold them.
FirstFrame FrameOfBody(int code, int length, const std::string& body) {
  FirstFrame frame;
  frame.found = true;
  frame.sof_code = static_cast<uint8_t>(code);
  if (length < 8 || body.size() < 6) return frame;
  frame.height = ByteAt(body, 1) << 8 | ByteAt(body, 2);
  frame.width = ByteAt(body, 3) << 8 | ByteAt(body, 4);
  const int count = ByteAt(body, 5);
  // The length counts its own two bytes, so the fixed part ends at 8: a length of 17 has room for
  // three components, and a count of 4 there still yields three.
  for (int i = 0; i < count && 8 + 3 * (i + 1) <= length; ++i) {
    const std::size_t at = 6 + 3 * static_cast<std::size_t>(i);
    if (at + 3 > body.size()) break;
    const uint8_t factors = ByteAt(body, at + 1);
    frame.components.push_back({factors >> 4, factors & 0x0F, ByteAt(body, at)});
  }
  return frame;
}

// The size is passed because the prefixes hold zero bytes, where a string comparison would stop.
bool BodyBegins(const std::string& body, const char* prefix, std::size_t size) {
  return body.size() >= size && std::memcmp(body.data(), prefix, size) == 0;
}

// What an APPn segment tells the survey; the others are skipped.
void TakeApplicationSegment(int code, const std::string& body, bool first_segment, FileSurvey& survey) {
  // As libjpeg: a JFIF segment of at least 14 bytes, an Adobe one of 12.
  if (code == kApp0 && body.size() >= 14 && BodyBegins(body, "JFIF", 5)) survey.jfif = true;
  if (code == kApp14 && body.size() >= 12 && BodyBegins(body, "Adobe", 5)) {
    survey.adobe_transform = ByteAt(body, 11);
  }
  if (code == kApp1 && BodyBegins(body, "Exif\0\0", 6)) {
    if (first_segment) survey.exif_first = true;
    // Only the first Exif segment can set the orientation, even when it holds none.
    if (!survey.exif) {
      const int orientation =
          ExifOrientation(reinterpret_cast<const uint8_t*>(body.data()), body.size());
      if (orientation != 0) survey.orientation = orientation;
    }
    survey.exif = true;
  }
}

bool NeededBody(int code) {
  return IsFrameMarker(code) || code == kApp0 || code == kApp1 || code == kApp14;
}

}  // namespace

FileSurvey SurveyFile(std::FILE* file) {
  FileSurvey survey;
  if (std::getc(file) != kMarkerPrefix || std::getc(file) != kSoi) return survey;
  for (bool first_segment = true;; first_segment = false) {
    int c;
    do {
      c = std::getc(file);
    } while (c != EOF && c != kMarkerPrefix);
    while (c == kMarkerPrefix) c = std::getc(file);  // fill bytes
    if (c == EOF || c == kEoi) return survey;
    // No length word follows these, so the walk goes straight on to the next marker.
    if (IsStandaloneMarker(c) || c == kSoi || c == kStuffedZero) continue;
    const int length = ReadWordFrom(file);
    if (c == kSos) {
      const int count = std::getc(file);
      if (survey.frame.found && length >= 3 && count != EOF) survey.first_scan_components = count;
      return survey;
    }
    if (IsFrameMarker(c) && survey.frame.found) return survey;  // libjpeg refuses a second frame
    if (NeededBody(c)) {
      // A length below 2, including the -1 of a file that ended, gives an empty body and ends the
      // survey below.
      const std::string body = ReadBodyFrom(file, length < 2 ? 0 : length - 2);
      if (IsFrameMarker(c)) {
        survey.frame = FrameOfBody(c, length, body);
        if (length < 2) return survey;
      } else {
        TakeApplicationSegment(c, body, first_segment, survey);
      }
      if (length < 2 || body.size() < static_cast<std::size_t>(length - 2)) return survey;
      continue;
    }
    // The length word is already read, hence the 2 less. Seeking past the end can succeed; the
    // next getc then reports EOF.
    if (length < 2 || std::fseek(file, length - 2, SEEK_CUR) != 0) return survey;
  }
}

FirstFrame ReadFirstFrame(std::FILE* file) { return SurveyFile(file).frame; }

StoredColours ColoursOf(const FileSurvey& survey) {
  const std::vector<FirstFrame::Sampling>& components = survey.frame.components;
  if (components.size() == 3) {
    // The JFIF mark is asked first and outweighs an Adobe transform; component ids decide only
    // when both are absent.
    if (survey.jfif) return StoredColours::kYccOrGrey;
    if (survey.adobe_transform >= 0) {
      return survey.adobe_transform == 0 ? StoredColours::kRgb : StoredColours::kYccOrGrey;
    }
    const bool named_rgb = components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B';
    return named_rgb ? StoredColours::kRgb : StoredColours::kYccOrGrey;
  }
  if (components.size() == 4) {
    if (survey.adobe_transform < 0 || survey.adobe_transform == 0) return StoredColours::kCmyk;
    return StoredColours::kYcck;
  }
  return StoredColours::kYccOrGrey;
}

int ExifOrientation(const uint8_t* body, std::size_t size) {
  constexpr std::size_t kTiffStart = 6;  // after "Exif\0\0"
  constexpr int kOrientationTag = 0x0112;
  constexpr int kShortType = 3;
  if (size < kTiffStart + 8) return 0;
  const uint8_t* tiff = body + kTiffStart;
  const std::size_t tiff_size = size - kTiffStart;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  // Neither reader checks bounds, so offsets are tested against the size before they are used.
  auto word = [&](std::size_t at) -> uint32_t {
    return little ? (tiff[at] | tiff[at + 1] << 8) : (tiff[at] << 8 | tiff[at + 1]);
  };
  auto long_word = [&](std::size_t at) -> uint32_t {
    return little ? (word(at) | word(at + 2) << 16) : (word(at) << 16 | word(at + 2));
  };
  if (word(2) != 42) return 0;
  const uint32_t directory = long_word(4);
  // Subtracting after the first test keeps a huge offset from wrapping round, as adding 2 to it
  // could.
  if (directory > tiff_size || tiff_size - directory < 2) return 0;
  const uint32_t entries = word(directory);
  for (uint32_t i = 0; i < entries; ++i) {
    // An entry is 12 bytes: tag, type, count, value. With the directory at 8, the second entry
    // starts at 8 + 2 + 12 = 22.
    const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
    if (entry + 12 > tiff_size) return 0;
    if (word(entry) != kOrientationTag) continue;
    if (word(entry + 2) != kShortType || long_word(entry + 4) < 1) return 0;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order.
    const uint32_t value = word(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

// Works from the header alone. A result of 0 stands for a frame whose need cannot be worked out: a
// sampling factor outside 1 to 4, or no components.
uint64_t CoefficientBytes(const FirstFrame& frame) {
  constexpr uint64_t kBlockBytes = 64 * sizeof(int16_t);
  int h_max = 1;
  int v_max = 1;
  for (const FirstFrame::Sampling& s : frame.components) {
    if (s.h < 1 || s.h > 4 || s.v < 1 || s.v > 4) return 0;
    if (s.h > h_max) h_max = s.h;
    if (s.v > v_max) v_max = s.v;
  }
  auto round_up = [](uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; };
  uint64_t total = 0;
  for (const FirstFrame::Sampling& s : frame.components) {
    // Blocks across and down, as libjpeg counts them: the component's
    // samples in whole blocks, then whole sampling units of blocks.
    uint64_t across = (static_cast<uint64_t>(frame.width) * s.h + 8 * h_max - 1) / (8 * h_max);
    uint64_t down = (static_cast<uint64_t>(frame.height) * s.v + 8 * v_max - 1) / (8 * v_max);
    // For 1000 x 750 in 4:2:0, luma has 125 x 94 blocks, rounded to 126 x 94, and each chroma 63 x
    // 47: 1,516,032 + 2 x 379,008 = 2,274,048 bytes.
    total += round_up(across, s.h) * round_up(down, s.v) * kBlockBytes;
  }
  return total;
}
