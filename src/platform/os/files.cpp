#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "platform/os/file_replacement.h"
#include "platform/testing/platform_reset.h"
#include "platform/testing/test_seam.h"

namespace {

// Handles still open, closed when the platform is reset, as MS-DOS closes a
// program's files when it ends.
std::unordered_set<int>& OpenHandles() {
  static std::unordered_set<int> handles;
  return handles;
}

}  // namespace

void CloseAllFiles() {
  for (int handle : OpenHandles()) close(handle);
  OpenHandles().clear();
}

int OpenFileForReading(const char* name) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return -1;
  }
  OpenHandles().insert(fd);
  return fd;
}

int ReadFileBlock(int handle, uint8_t* buffer, int count) {
  if (FileReadFails()) return -1;
  for (;;) {
    ssize_t got = read(handle, buffer, static_cast<std::size_t>(count));
    if (got >= 0) return static_cast<int>(got);
    if (errno != EINTR) return -1;
  }
}

void CloseFile(int handle) {
  if (handle < 0) return;
  OpenHandles().erase(handle);
  close(handle);
}

struct BufferedFile {
  std::FILE* stream = nullptr;   // reading
  FileReplacement replacement;   // writing
  bool failed = false;           // writing: a byte could not be written
};

BufferedFile* OpenBufferedForReading(const char* name) {
  std::FILE* stream = std::fopen(name, "rb");
  if (stream == nullptr) return nullptr;
  auto* file = new BufferedFile;
  file->stream = stream;
  return file;
}

int ReadBufferedByte(BufferedFile* file) {
  int c = std::fgetc(file->stream);
  return c == EOF ? -1 : c;
}

void CloseBufferedReading(BufferedFile* file) {
  std::fclose(file->stream);
  delete file;
}

BufferedFile* OpenBufferedForWriting(const char* name) {
  auto* file = new BufferedFile;
  std::string reason;  // the palette file's failures are told by the caller
  if (!file->replacement.Begin(name, reason)) {
    delete file;
    return nullptr;
  }
  return file;
}

bool WriteBufferedByte(BufferedFile* file, uint8_t byte) {
  if (std::fputc(byte, file->replacement.stream()) == EOF) file->failed = true;
  return !file->failed;
}

bool CloseBufferedWriting(BufferedFile* file) {
  std::string reason;
  bool replaced = file->replacement.Finish(!file->failed, reason);
  delete file;
  return replaced;
}
