/*
 * Turns facts about a run's files into single English notes and hands each to
 * ReportPlatformProblem. The failure and conversion notes build their sentence from small word
 * tables chosen by enum values or frame codes, while NoteIfNotJpeg first reads the start of the
 * file itself and compares it with known signatures. Nothing is kept between calls: what a note
 * says depends on its arguments, the file's first bytes and, for unsupported codings, the
 * MIRUKA_CONVERT setting. The inner helpers that take a name expect it already passed through
 * NoteName by the public function.
 */
#include "platform/os/file_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/marker_codes.h"
#include "platform/os/diagnostic.h"
#include "platform/os/files.h"

namespace {

// There is no default case, so a compiler can warn when a new enumerator lacks its words; the
// return after the switch covers a value outside the enum.
const char* FileWords(NotedFile file) {
  switch (file) {
    case NotedFile::kJpeg: return "the JPEG file";
    case NotedFile::kPalette: return "the palette file";
  }
  return "the file";
}

const char* ActionWord(FileAction action) {
  switch (action) {
    case FileAction::kOpen: return "open";
    case FileAction::kRead: return "read";
    case FileAction::kWrite: return "write";
  }
  return "use";
}

const char* FileTypeWords(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// A common picture or container format by its first bytes.
struct Signature {
  std::size_t offset;
  const char* bytes;
  // Given explicitly because several patterns contain zero bytes: strlen would see only 2 of the 4
  // bytes of "MM\0*".
  std::size_t size;
  const char* looks_like;
};

// The first match wins, so the specific "ftyp" brands must stay above the bare "ftyp" entry, which
// would otherwise claim AVIF and HEIF files. The farthest pattern ends at byte 12 (4 + 8 or 8 +
// 4), within the 16 bytes NoteIfNotJpeg reads; a longer reach needs a larger buffer there.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n", 8, "a PNG image"},
    {0, "GIF87a", 6, "a GIF image"},
    {0, "GIF89a", 6, "a GIF image"},
    {8, "WEBP", 4, "a WebP image"},
    {0, "II*\0", 4, "a TIFF image"},
    {0, "MM\0*", 4, "a TIFF image"},
    {4, "ftypavif", 8, "an AVIF image"},
    {4, "ftypheic", 8, "a HEIF image"},
    {4, "ftypheix", 8, "a HEIF image"},
    {4, "ftypmif1", 8, "a HEIF image"},
    {4, "ftyp", 4, "an ISO media file (MP4, MOV)"},
    {0, "\0\0\0\x0cjP  ", 8, "a JPEG 2000 image"},
    {0, "\xff\x4f\xff\x51", 4, "a JPEG 2000 codestream"},
    {0, "\0\0\0\x0cJXL ", 8, "a JPEG XL image"},
    {0, "\xff\x0a", 2, "a JPEG XL image"},
    {0, "qoif", 4, "a QOI image"},
    {0, "8BPS", 4, "a Photoshop document"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "PK\x03\x04", 4, "a ZIP archive"},
    {0, "\x1f\x8b", 2, "a gzip-compressed file"},
    {0, "\0\0\x01\0", 4, "a Windows icon"},
    {0, "BM", 2, "a BMP image"},
};

const char* LooksLike(const uint8_t* head, std::size_t size) {
  for (const Signature& s : kSignatures) {
    // Only bytes really read may match. The caller's buffer is zero-filled, so without the size
    // test a 3-byte file "II*" would pass as TIFF on the padding; here 0 + 4 <= 3 fails.
    if (s.offset + s.size <= size && std::memcmp(head + s.offset, s.bytes, s.size) == 0) {
      return s.looks_like;
    }
  }
  // PBM, PGM, PPM, PAM: "P1" to "P7" and a blank.
  if (size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
      (head[2] == '\n' || head[2] == ' ' || head[2] == '\r' || head[2] == '\t')) {
    return "a Netpbm image";
  }
  return nullptr;
}


// The first bytes of a regular file, without blocking on anything else (of
// standard input, those its open kept).
std::size_t ReadHead(const std::string& name, uint8_t* head, std::size_t size, bool& readable) {
  // Standard input cannot be opened again by name. It counts as readable even when no bytes were
  // kept, which the caller then reports as empty.
  if (name == kStandardInputName) {
    readable = true;
    return StandardInputHead(head, size);
  }
  readable = false;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is checked afterwards on the descriptor,
  // so the file tested is the file read.
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  std::size_t got = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    readable = true;
    // One read may deliver less than asked, so it repeats until the buffer is full or the file
    // ends.
    while (got < size) {
      ssize_t n = read(fd, head + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A failed read withdraws the whole result, even after some bytes arrived, so no verdict
        // rests on a partial head.
        if (n < 0) readable = false;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  return got;
}

}  // namespace

void NoteFileProblem(NotedFile file, FileAction action, const std::string& name,
                     const std::string& reason) {
  ReportPlatformProblem(std::string("cannot ") + ActionWord(action) + " " + FileWords(file) + " " +
                        name + ": " + reason);
}

std::string NotRegularReason(NotedFile file, mode_t mode) {
  std::string reason = S_ISDIR(mode) ? "it is a directory"
                                     : std::string("it is ") + FileTypeWords(mode) +
                                           ", not a regular file";
  // A directory gets no such addition: reading twice is not what rules it out.
  if (file == NotedFile::kJpeg && !S_ISDIR(mode)) {
    reason += " (the viewer reads the JPEG file twice, so a pipe or a device cannot work)";
  }
  return reason;
}

bool NoteIfNotJpeg(const std::string& name) {
  uint8_t head[16] = {};
  bool readable = false;
  std::size_t size = ReadHead(name, head, sizeof head, readable);
  if (!readable) return false;
  // These two bytes alone decide; a file damaged further on still counts as JPEG here and gets no
  // note.
  if (size >= 2 && head[0] == kMarkerPrefix && head[1] == kSoi) return false;
  if (size == 0) {
    ReportPlatformProblem(NoteName(name) + " is not a JPEG file: it is empty");
  } else if (const char* looks_like = LooksLike(head, size)) {
    ReportPlatformProblem(NoteName(name) + " is not a JPEG file: it looks like " + looks_like);
  } else {
    ReportPlatformProblem(NoteName(name) +
                          " does not begin as a JPEG file does (with the bytes FF D8)");
  }
  return true;
}

const char* UnsupportedCodingKind(uint8_t sof_code) {
  switch (sof_code) {
    case kSof2: return "progressive";
    case kSof3: return "lossless";
    case kSof5: return "hierarchical (differential sequential)";
    case kSof6: return "hierarchical progressive";
    case kSof7: return "hierarchical lossless";
    case kSof9: return "arithmetic-coded";
    case kSof10: return "arithmetic-coded progressive";
    case kSof11: return "arithmetic-coded lossless";
    case kSof13: return "arithmetic-coded hierarchical";
    case kSof14: return "arithmetic-coded hierarchical progressive";
    case kSof15: return "arithmetic-coded hierarchical lossless";
    // Besides the kinds the viewer decodes, this takes the codes in the same range that are not
    // frames, such as the Huffman table marker 0xC4. Callers must test for nullptr before using
    // the words.
    default: return nullptr;
  }
}

bool CodingConvertible(uint8_t sof_code) {
  return sof_code == kSof2 || sof_code == kSof9 || sof_code == kSof10;
}

// Only the exact value "1" counts; "yes", "01" or an empty value leave conversion off.
bool ConversionRequested() {
  const char* value = std::getenv("MIRUKA_CONVERT");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void NoteUnsupportedCoding(const std::string& name, uint8_t sof_code) {
  const char* kind = UnsupportedCodingKind(sof_code);
  if (kind == nullptr) return;
  // The article follows the first letter, and "a" is the only vowel that starts a kind today. A
  // new kind starting with another vowel needs this test widened, here and in DoneWords.
  std::string note = NoteName(name) + " is " + (kind[0] == 'a' ? "an " : "a ") + kind +
                     " JPEG file, which the viewer does not decode";
  bool lossless =
      sof_code == kSof3 || sof_code == kSof7 || sof_code == kSof11 || sof_code == kSof15;
  // Tested before CodingConvertible, which also refuses lossless codes and would give them the
  // hierarchical reason. SOF7 is both and gets the lossless one.
  if (lossless) {
    note += "; no conversion can show it (a lossless file holds no DCT coefficients)";
  } else if (!CodingConvertible(sof_code)) {
    // With the lossless codes gone, only SOF5, SOF6, SOF13 and SOF14 arrive here, all
    // hierarchical.
    note += "; no conversion can show it (hierarchical files are not converted)";
  } else if (!ConversionRequested()) {
    // Left out when the setting is already on, since the advice would be pointless.
    note += "; MIRUKA_CONVERT=1 shows it, converted losslessly in memory";
  }
  ReportPlatformProblem(note);
}

namespace {

std::string BaselineFailure(const std::string& name, const std::string& reason) {
  return "cannot convert " + name + " to a baseline stream: " + reason;
}

}  // namespace

void NoteConversionFailed(const std::string& name, const std::string& reason) {
  ReportPlatformProblem(BaselineFailure(NoteName(name), reason));
}

namespace {

const char* ColoursWord(StoredColours colours) {
  switch (colours) {
    case StoredColours::kRgb: return "RGB";
    case StoredColours::kCmyk: return "CMYK";
    case StoredColours::kYcck: return "YCCK";
    case StoredColours::kYccOrGrey: break;
  }
  return "YCbCr";
}

// What an EXIF orientation does to the picture stored, to show it upright.
const char* OrientationWords(int orientation) {
  switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "turned 180 degrees";
    case 4: return "mirrored top to bottom";
    case 5: return "mirrored across its top-left to bottom-right diagonal";
    case 6: return "turned 90 degrees clockwise";
    case 7: return "mirrored across its top-right to bottom-left diagonal";
    case 8: return "turned 90 degrees counter-clockwise";
    // Takes 1, the upright value, and numbers outside 1 to 8.
    default: return "left as it is";
  }
}

// "6: turned 90 degrees clockwise"
std::string OrientationClause(const ConversionStep& step) {
  return std::to_string(step.orientation) + ": " + OrientationWords(step.orientation);
}

// Only 1 is singular. Zero occurs when a single direction was trimmed: 0 and 8 give "0 columns and
// 8 rows less".
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string TrimmedWords(const ConversionStep& step) {
  if (step.trimmed_columns == 0 && step.trimmed_rows == 0) {
    return "no partial edge block to trim";
  }
  return "the partial edge blocks trimmed as jpegtran -trim does (" +
         Counted(step.trimmed_columns, "column", "columns") + " and " +
         Counted(step.trimmed_rows, "row", "rows") + " less)";
}

std::string DoneWords(const std::string& name, const ConversionStep& step) {
  switch (step.kind) {
    case ConversionKind::kCoding: {
      const char* kind = UnsupportedCodingKind(step.sof_code);
      // Codes without a name in the table, SOF0 and SOF1 among them, yield nullptr, which the next
      // statement would dereference.
      if (kind == nullptr) kind = "sequential";
      return "converted " + name + ", " + (kind[0] == 'a' ? "an " : "a ") + kind +
             " JPEG file, losslessly in memory to a baseline stream";
    }
    case ConversionKind::kSeparateScans:
      return "converted " + name + " losslessly in memory: its " + std::to_string(step.components) +
             " components, in scans of their own, rewritten as one interleaved scan";
    case ConversionKind::kColours:
      return std::string("converted ") + name + " from " + ColoursWord(step.colours) +
             " to YCbCr 4:4:4 at quality " + std::to_string(kReencodingQuality) +
             ", in memory; this conversion is not lossless";
    case ConversionKind::kOrientation:
      return "applied the EXIF orientation of " + name + " losslessly in memory (" +
             OrientationClause(step) + "), " + TrimmedWords(step);
  }
  return "converted " + name;
}

std::string FailedWords(const std::string& name, const ConversionStep& step) {
  switch (step.kind) {
    case ConversionKind::kCoding:
    // Both leave the switch for the baseline sentence that NoteConversionFailed also uses, so the
    // wording stays the same.
    case ConversionKind::kSeparateScans: break;
    case ConversionKind::kColours:
      return std::string("cannot convert ") + name + " from " + ColoursWord(step.colours) +
             " to YCbCr: " + step.reason;
    case ConversionKind::kOrientation:
      return "cannot apply the EXIF orientation of " + name + " (" + OrientationClause(step) +
             "): " + step.reason;
  }
  return BaselineFailure(name, step.reason);
}

}  // namespace

// Any end other than kConverted is worded as a failure, so such a step should carry its reason.
void NoteConversionStep(const std::string& name, const ConversionStep& step) {
  ReportPlatformProblem(step.end == ConversionEnd::kConverted ? DoneWords(NoteName(name), step)
                                                              : FailedWords(NoteName(name), step));
}

// Checks neither the samples nor the setting; the caller decides when the note applies.
void NoteRgbColours(const std::string& name) {
  ReportPlatformProblem(NoteName(name) +
                        " holds RGB samples, which the viewer decodes as YCbCr: its colours will be "
                        "wrong; MIRUKA_CONVERT=1 shows them right, converted in memory");
}

std::string NoteName(const std::string& name) {
  // Only the exact name is replaced; a file given as "./-" keeps its own.
  return name == kStandardInputName ? "standard input" : name;
}
