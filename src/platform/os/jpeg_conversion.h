// The conversions that let the viewer show the JPEG files cameras and phones
// make (MIRUKA_CONVERT=1), all in memory, the file itself never touched:
//
// 1. colours: an RGB, CMYK or YCCK file (jpeg_survey.h) is decoded by
//    libjpeg-turbo and encoded again as YCbCr 4:4:4 at quality 95, the
//    pixels `djpeg | cjpeg -quality 95 -sample 1x1` give; not lossless.
//    Otherwise, coding or separate scans: a progressive or arithmetic-coded
//    file, or a sequential one whose first scan does not hold every
//    component, is rewritten losslessly: libjpeg-turbo reads the DCT
//    coefficients of the whole picture and writes them again, untouched, as
//    one interleaved sequential Huffman-coded scan with the standard tables
//    and the file's APPn and COM segments, the bytes `jpegtran -copy all`
//    writes.
// 2. orientation: an EXIF orientation of 2 to 8 is applied to what the
//    first conversion left (or the file) by TurboJPEG's lossless transform, the partial edge
//    blocks that cannot move trimmed as `jpegtran -trim` trims them.
//
// Each step done or failed is one ConversionStep, told as one note. A step
// that fails ends the conversions: after a failed first conversion the
// file is read as it is (refused or shown as it always was); after a failed
// orientation the first conversion's stream is read, or the file as it is
// when there was none.
//
// The coefficients of the whole picture are held in memory (two bytes for
// each of the 64 coefficients of every block of every component, twice for
// the orientation's transform), so a conversion refuses a frame whose
// coefficients would need more than a limit, from the frame header alone,
// before anything is decoded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/jpeg_survey.h"

// The limit on the coefficient memory of a converted picture: 256 MiB, a
// colour 4:2:0 picture of about 11,000 x 8,000 pixels (3 bytes a pixel), a
// 4:4:4 one of about 8,000 x 5,500 (6 bytes a pixel). The converted stream
// and a file read whole for the orientation are held to it too.
constexpr uint64_t kConversionMemoryLimit = uint64_t{256} << 20;

// More scans than a progressive encoder makes; a file with more is refused,
// so a damaged or hostile file cannot keep the conversion busy.
constexpr int kConversionScanLimit = 1000;

// The quality of the colours' new encoding.
constexpr int kReencodingQuality = 95;

enum class ConversionKind {
  kCoding,         // progressive or arithmetic-coded
  kSeparateScans,  // sequential, the components in scans of their own
  kColours,        // RGB, CMYK or YCCK samples
  kOrientation,    // EXIF orientation 2 to 8
};

// How a conversion (or one step of it) ended.
enum class ConversionEnd {
  kNotNeeded,  // nothing to convert: read the file as it is
  kConverted,  // `bytes` holds the stream to read
  kTooLarge,   // the coefficients would need more memory than the limit
  kFailed,     // libjpeg could not read or write it (`reason` says why)
};

// One step made, with what its note tells.
struct ConversionStep {
  ConversionKind kind = ConversionKind::kCoding;
  ConversionEnd end = ConversionEnd::kConverted;  // kConverted, kTooLarge or kFailed
  std::string reason;                              // kTooLarge and kFailed: one English clause
  uint8_t sof_code = 0;                            // the file's start-of-frame code
  int components = 0;                              // the frame's components
  StoredColours colours = StoredColours::kYccOrGrey;
  int orientation = kUprightOrientation;
  int trimmed_columns = 0;  // kOrientation: lost at the edges of the picture shown
  int trimmed_rows = 0;
};

struct Conversion {
  ConversionEnd end = ConversionEnd::kNotNeeded;
  std::vector<uint8_t> bytes;
  std::string reason;                 // kTooLarge and kFailed: the failed step's
  std::vector<ConversionStep> steps;  // in the order made; a failed one is the last
};

// Converts the JPEG file `file` (a seekable stream, read from its start)
// when its headers ask for it (see above). `memory_limit` bounds the memory.
// libjpeg's errors end the conversion only, never the process; its warnings
// (corrupt data that it passes over) are not told.
Conversion ConvertToSequential(std::FILE* file, uint64_t memory_limit = kConversionMemoryLimit);
