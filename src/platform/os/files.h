// File services: unbuffered reading of the JPEG file and buffered one-byte
// reading and writing of the palette file.
#pragma once

#include <cstdint>

// Opens a file read-only in binary mode; -1 when it cannot be opened. The
// name is opened as given.
int OpenFileForReading(const char* name);

// Reads up to `count` bytes: the number read, 0 at end of file, -1 on error.
int ReadFileBlock(int handle, uint8_t* buffer, int count);

void CloseFile(int handle);

struct BufferedFile;

// Buffered reading: nullptr when the file cannot be opened.
BufferedFile* OpenBufferedForReading(const char* name);
// The next byte, or -1 at end of file (or on a read error).
int ReadBufferedByte(BufferedFile* file);
void CloseBufferedReading(BufferedFile* file);

// Buffered writing. The bytes go to a new file in the same folder, which
// CloseBufferedWriting renames over `name` once everything is written, so a
// failed write never replaces a good file. nullptr when it cannot be created.
BufferedFile* OpenBufferedForWriting(const char* name);
// false when the byte could not be written.
bool WriteBufferedByte(BufferedFile* file, uint8_t byte);
// Flushes, closes and renames; false (and the old file left as it was) when
// any of that failed.
bool CloseBufferedWriting(BufferedFile* file);
