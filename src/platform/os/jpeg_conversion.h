// Lossless conversion of a progressive or arithmetic-coded JPEG file into a
// sequential Huffman-coded stream, which the viewer reads like any baseline
// file (MIRUKA_CONVERT=1). libjpeg-turbo reads the DCT coefficients of the
// whole picture and writes them again, untouched, with the standard Huffman
// tables and the file's APPn and COM segments, as `jpegtran -copy all` does
// without -optimize: the converted stream is byte for byte jpegtran's.
//
// The coefficients of the whole picture are held in memory (two bytes for
// each of the 64 coefficients of every block of every component), so the
// conversion refuses a frame whose coefficients would need more than a
// limit, from the frame header alone, before anything is decoded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The limit on the coefficient memory of a converted picture: 256 MiB, a
// colour 4:2:0 picture of about 11,000 x 8,000 pixels (3 bytes a pixel), a
// 4:4:4 one of about 8,000 x 5,500 (6 bytes a pixel).
constexpr uint64_t kConversionMemoryLimit = uint64_t{256} << 20;

// More scans than a progressive encoder makes; a file with more is refused,
// so a damaged or hostile file cannot keep the conversion busy.
constexpr int kConversionScanLimit = 1000;

// The first frame header of a file, as its first markers give it.
struct FirstFrame {
  bool found = false;    // a start-of-frame marker came before SOS, EOI or the end
  uint8_t sof_code = 0;  // 0xC0 to 0xCF (not 0xC4, 0xC8, 0xCC)
  int height = 0;
  int width = 0;
  struct Sampling {
    int h;
    int v;
  };
  std::vector<Sampling> components;  // as many as the header holds whole
};

// Walks the markers of `file` from its start of image (its first two bytes)
// up to the first start-of-frame marker, skipping every other segment by its
// length word. Reads from the current position; leaves the position anywhere.
FirstFrame ReadFirstFrame(std::FILE* file);

// The bytes the coefficients of the whole picture take in libjpeg: for each
// component its blocks, rounded up to whole sampling units, 128 bytes each.
// 0 when the sampling factors are out of range (libjpeg refuses the frame).
uint64_t CoefficientBytes(const FirstFrame& frame);

// How a conversion ended.
enum class ConversionEnd {
  kNotNeeded,  // not a progressive or arithmetic-coded DCT file: read it as it is
  kConverted,  // `bytes` holds the sequential stream
  kTooLarge,   // the coefficients would need more memory than the limit
  kFailed,     // libjpeg could not read or write it (`reason` says why)
};

struct Conversion {
  ConversionEnd end = ConversionEnd::kNotNeeded;
  std::vector<uint8_t> bytes;
  std::string reason;  // kTooLarge and kFailed: one English clause
};

// Converts the JPEG file `file` (a seekable stream, read from its start)
// when its first frame is progressive (SOF2) or arithmetic-coded (SOF9,
// SOF10). `memory_limit` bounds the coefficient memory. libjpeg's errors end
// the conversion only, never the process; its warnings (corrupt data that it
// passes over) are not told.
Conversion ConvertToSequential(std::FILE* file, uint64_t memory_limit = kConversionMemoryLimit);
