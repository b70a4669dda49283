// File services: unbuffered reading of the JPEG file and buffered one-byte
// reading and writing of the palette file. Only regular files are used: the
// open never blocks on a FIFO or a device, and refuses them. Every failure
// is told on standard error with the file's name and the system's reason
// (file_notes.h); what the viewer prints is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// What OpenFileForReading returns for a file that MIRUKA_CONVERT=1 asks to
// convert whose coefficients would need more memory than the conversion may
// use (jpeg_conversion.h); the run ends as on a memory shortage.
constexpr int kOpenedWithoutMemory = -2;

// The JPEG file name that stands for standard input.
inline constexpr char kStandardInputName[] = "-";

// The most of standard input the viewer keeps: 64 MiB.
inline constexpr std::size_t kStandardInputLimit = std::size_t{64} << 20;

// Opens the JPEG file read-only in binary mode; -1 when it cannot be opened
// or is not a regular file. The name is opened as given, except "-":
//
// "-" is standard input, read whole into memory at its first open (the
// second pass reads the same bytes again) and kept until CloseAllFiles
// (platform_reset.h). It is refused (-1, with a note) when it is a terminal,
// cannot be read or holds more than kStandardInputLimit bytes; the bytes
// that did not fit in memory give kOpenedWithoutMemory.
//
// With MIRUKA_CONVERT=1, a file the viewer cannot show as it is (progressive,
// arithmetic-coded, separate scans, RGB, CMYK, YCCK, an EXIF orientation) is
// converted to a sequential Huffman-coded stream (jpeg_conversion.h), once
// per run, each step told on standard error, and the handle reads that
// stream from memory; kOpenedWithoutMemory when the picture is too large to
// convert. A file that fails to convert is read as it is. Without the
// variable, an RGB file gets a note that its colours will be wrong.
int OpenFileForReading(const char* name);

// Up to `size` of the first bytes of standard input as its open kept them,
// into `head`: how many (0 when it has not been read).
std::size_t StandardInputHead(uint8_t* head, std::size_t size);

// Reads up to `count` bytes: the number read, 0 at end of file, -1 on error.
int ReadFileBlock(int handle, uint8_t* buffer, int count);

void CloseFile(int handle);

struct BufferedFile;

// Buffered reading of the palette file: nullptr when it cannot be opened or
// is not a regular file.
BufferedFile* OpenBufferedForReading(const char* name);
// The next byte, or -1 at end of file (or on a read error); the first -1 is
// told as a file that could not be read, with the bytes it held.
int ReadBufferedByte(BufferedFile* file);
void CloseBufferedReading(BufferedFile* file);

// Buffered writing. The bytes go to a new file in the same folder, which
// CloseBufferedWriting renames over `name` once everything is written, so a
// failed write never replaces a good file. nullptr when it cannot be created,
// or when a file at `name` could not have been opened for writing where it
// is (not a regular file, write-protected): that file is left untouched.
BufferedFile* OpenBufferedForWriting(const char* name);
// false when the byte could not be written.
bool WriteBufferedByte(BufferedFile* file, uint8_t byte);
// Flushes, closes and renames; false (and the old file left as it was) when
// any of that failed.
bool CloseBufferedWriting(BufferedFile* file);
