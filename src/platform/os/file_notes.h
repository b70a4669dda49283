// Notes on standard error about the files a run uses: which file was tried
// and why it could not be used. Each is one English line "miruka: ..."
// (diagnostic.h) beside the catalogue's own message on standard output, which
// stays as it is. The texts of these notes are written here and nowhere else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/os/jpeg_conversion.h"

// The files a note names.
enum class NotedFile {
  kJpeg,     // the JPEG file
  kPalette,  // the palette file (.rgb)
};

// What was tried on it.
enum class FileAction {
  kOpen,
  kRead,
  kWrite,
};

// "miruka: cannot open the JPEG file photo.jpg: No such file or directory"
void NoteFileProblem(NotedFile file, FileAction action, const std::string& name,
                     const std::string& reason);

// The reason for a file that exists but is not a regular file: what it is
// ("a FIFO (named pipe)", "a character device", ...), and for the JPEG file
// that the viewer reads it twice, so a pipe cannot work.
std::string NotRegularReason(NotedFile file, mode_t mode);

// For a run that ended on an error in the JPEG data: when the file does not
// begin with a JPEG start of image, a note says it is not a JPEG file and,
// for a common format (PNG, GIF, BMP, TIFF, WebP, ...), what it looks like.
// Nothing when it begins as a JPEG file or cannot be read; the result tells
// whether a note was written.
bool NoteIfNotJpeg(const std::string& name);

// How a note names the JPEG file: "standard input" for "-", else the name.
std::string NoteName(const std::string& name);

// What kind of JPEG file a start-of-frame marker code (0xC0 to 0xCF) names
// when the viewer does not decode it: "progressive", "lossless",
// "arithmetic-coded", ...; nullptr for the kinds it decodes (SOF0, SOF1) and
// for codes that start no frame.
const char* UnsupportedCodingKind(uint8_t sof_code);

// Whether a lossless transcoding of the DCT coefficients to a sequential
// Huffman-coded stream (MIRUKA_CONVERT=1) can show a file of this kind:
// progressive and arithmetic-coded DCT files, not lossless or hierarchical
// ones.
bool CodingConvertible(uint8_t sof_code);

// Whether MIRUKA_CONVERT=1 is set.
bool ConversionRequested();

// For a file refused for its kind of coding (the start-of-frame code):
// "miruka: photo.jpg is a progressive JPEG file, which the viewer does not
// decode; MIRUKA_CONVERT=1 shows it, converted losslessly in memory"; for a
// kind no conversion helps, that it cannot be shown. Nothing for a code that
// names no such kind.
void NoteUnsupportedCoding(const std::string& name, uint8_t sof_code);

// "miruka: cannot convert photo.jpg to a baseline stream: <reason>" (the
// conversion that MIRUKA_CONVERT=1 asks for).
void NoteConversionFailed(const std::string& name, const std::string& reason);

// One line for one step of the conversions (jpeg_conversion.h): what was
// done, or why it could not be done, e.g. "miruka: converted photo.jpg from
// CMYK to YCbCr 4:4:4 at quality 95, in memory; this conversion is not
// lossless".
void NoteConversionStep(const std::string& name, const ConversionStep& step);

// For a file the viewer shows without MIRUKA_CONVERT=1 whose samples are
// RGB (jpeg_survey.h), which it decodes as YCbCr: its colours will be
// wrong, and MIRUKA_CONVERT=1 shows them right.
void NoteRgbColours(const std::string& name);
