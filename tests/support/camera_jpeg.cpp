/*
 * Turns ordinary cjpeg output and synthetic pictures into camera-like JPEG fixtures and runs the
 * libjpeg tools that give their reference conversions. EXIF bytes are built from the bottom up,
 * words into directory entries into a body, and then spliced in place of an APP0 segment.
 * Four-component files go through the libjpeg API in memory, while the other conversions pipe
 * whole files through external tools. A tool that fails raises an exception, so a test never
 * compares against a broken reference.
 */
#include "camera_jpeg.h"

#include <algorithm>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "harness.h"

namespace {

// Word16(0x0112, true) gives the bytes 12 01, and with false 01 12; bits above the low sixteen are
// dropped.
std::string Word16(int value, bool little) {
  const char high = static_cast<char>(value >> 8 & 0xFF);
  const char low = static_cast<char>(value & 0xFF);
  return little ? std::string{low, high} : std::string{high, low};
}

std::string Word32(uint32_t value, bool little) {
  // The halves swap places as well as the bytes within them, so 8 becomes 08 00 00 00 or 00 00 00
  // 08.
  return little ? Word16(value & 0xFFFF, true) + Word16(value >> 16, true)
                : Word16(value >> 16, false) + Word16(value & 0xFFFF, false);
}

// One 12-byte directory entry of a SHORT value.
std::string ShortEntry(int tag, int value, bool little) {
  // Tag, type 3 (SHORT), count 1, then the value field. That field is four bytes wide and a SHORT
  // sits in its first two in either byte order, so the zero padding follows the value.
  return Word16(tag, little) + Word16(3, little) + Word32(1, little) + Word16(value, little) +
         Word16(0, little);
}

}  // namespace

std::string ExifBody(int orientation, bool little_endian) {
  const bool l = little_endian;
  // The 8 is the directory's offset from the start of the TIFF header, which is itself 8 bytes
  // long, so the directory follows at once.
  std::string tiff = (l ? std::string("II") : std::string("MM")) + Word16(42, l) + Word32(8, l);
  // The entry count must match the entries appended below, which TIFF wants in ascending tag
  // order.
  tiff += Word16(2, l);
  tiff += ShortEntry(0x0100, 640, l);  // ImageWidth, before the orientation
  tiff += ShortEntry(0x0112, orientation, l);
  tiff += Word32(0, l);  // no next directory
  // The explicit length 6 keeps the two NUL bytes, at the first of which a plain C string would
  // end.
  return std::string("Exif\0\0", 6) + tiff;
}

std::string WithExifOrientation(const std::string& jpeg, int orientation, bool little_endian) {
  // The input must begin with SOI and then APP0. The segment length at bytes 4 and 5 counts
  // itself, so a length of 16 puts the end at 4 + 16 = 20.
  const std::size_t app0_end =
      4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  const std::string body = ExifBody(orientation, little_endian);
  // The length field counts its own two bytes but not the marker: a 44-byte body gives 46, stored
  // high byte first whatever the TIFF byte order.
  const std::size_t length = body.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(app0_end);
}

std::string CjpegSeparateScans(const Image& image, const std::vector<std::string>& options) {
  TempDir dir;
  const std::string script = dir.File("scans.txt");
  std::string lines;
  // Three channels give the lines "0;", "1;" and "2;", one scan for each component.
  for (int c = 0; c < image.channels; ++c) lines += std::to_string(c) + ";\n";
  WriteFileBytes(script, lines);
  std::vector<std::string> all = options;
  all.push_back("-scans");
  all.push_back(script);
  return Cjpeg(image, all);
}

Image SyntheticCmyk(int width, int height, unsigned seed) {
  const Image photo = SyntheticPhoto(width, height, 3, seed);
  Image cmyk{width, height, 4, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) cmyk.samples.push_back(photo.at(x, y, c));
      // Black falls from 255 at the left edge to 255 - 255 / 2 = 128 at the right; the max keeps a
      // one-pixel width from dividing by zero.
      cmyk.samples.push_back(static_cast<uint8_t>(255 - (x * 255 / std::max(1, width - 1)) / 2));
    }
  }
  return cmyk;
}

// Expects four interleaved channels in `image`. The error manager is libjpeg's standard one, whose
// fatal errors end the process instead of throwing.
std::string EncodeFourComponents(const Image& image, bool ycck, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &bytes, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first; they also reset colour
  // space and quality, so those calls come after.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(image.width) * 4);
  while (info.next_scanline < info.image_height) {
    const auto* first = image.samples.data() + static_cast<std::size_t>(info.next_scanline) * row.size();
    // libjpeg takes rows through non-const pointers, hence the copy out of the const image.
    std::copy(first, first + row.size(), row.begin());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Finishing flushes the last data and sets the final `bytes` and `size`, so neither is read
  // earlier. Destroying the compressor leaves that buffer to the caller, who frees it.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return jpeg;
}

std::string DjpegThenCjpeg95(const std::string& jpeg) {
  ToolRun decoded = RunTool({"djpeg", "-pnm"}, jpeg);
  if (decoded.exit_code != 0) throw std::runtime_error("djpeg failed");
  ToolRun encoded = RunTool({"cjpeg", "-quality", "95", "-sample", "1x1"}, decoded.output);
  if (encoded.exit_code != 0) throw std::runtime_error("cjpeg failed");
  return encoded.output;
}

std::string Jpegtran(const std::string& jpeg, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"jpegtran", "-copy", "all"};
  argv.insert(argv.end(), options.begin(), options.end());
  ToolRun run = RunTool(argv, jpeg);
  if (run.exit_code != 0) throw std::runtime_error("jpegtran failed");
  return run.output;
}

// Mirrored and turned orientations map to the transform that brings the picture upright. -trim
// drops partial edge blocks that cannot be moved losslessly; 1 or an unknown value gives no
// options, which makes Jpegtran a plain copy.
std::vector<std::string> JpegtranOrientation(int orientation) {
  switch (orientation) {
    case 2: return {"-trim", "-flip", "horizontal"};
    case 3: return {"-trim", "-rotate", "180"};
    case 4: return {"-trim", "-flip", "vertical"};
    case 5: return {"-trim", "-transpose"};
    case 6: return {"-trim", "-rotate", "90"};
    case 7: return {"-trim", "-transverse"};
    case 8: return {"-trim", "-rotate", "270"};
    default: return {};
  }
}
