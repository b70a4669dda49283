#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/os/file_notes.h"
#include "platform/os/file_replacement.h"
#include "platform/testing/platform_reset.h"
#include "platform/testing/test_seam.h"

namespace {

// Handles still open, with the names they were opened by, closed when the
// platform is reset, as MS-DOS closes a program's files when it ends.
std::unordered_map<int, std::string>& OpenHandles() {
  static std::unordered_map<int, std::string> handles;
  return handles;
}

// Opens an existing regular file for reading without blocking on anything
// else (a FIFO without a writer, a device): the descriptor in blocking mode,
// or -1 with the reason.
int OpenRegularFile(const char* name, NotedFile role, std::string& reason) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = NotRegularReason(role, info.st_mode);
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void CloseAllFiles() {
  for (const auto& [handle, name] : OpenHandles()) close(handle);
  OpenHandles().clear();
}

int OpenFileForReading(const char* name) {
  std::string reason;
  int fd = OpenRegularFile(name, NotedFile::kJpeg, reason);
  if (fd < 0) {
    NoteFileProblem(NotedFile::kJpeg, FileAction::kOpen, name, reason);
    return -1;
  }
  OpenHandles()[fd] = name;
  return fd;
}

int ReadFileBlock(int handle, uint8_t* buffer, int count) {
  int error_number = EIO;  // what a read error the test asked for reports
  if (!FileReadFails()) {
    for (;;) {
      ssize_t got = read(handle, buffer, static_cast<std::size_t>(count));
      if (got >= 0) return static_cast<int>(got);
      if (errno != EINTR) break;
    }
    error_number = errno;
  }
  auto entry = OpenHandles().find(handle);
  NoteFileProblem(NotedFile::kJpeg, FileAction::kRead,
                  entry != OpenHandles().end() ? entry->second : std::string("(unnamed)"),
                  std::strerror(error_number));
  return -1;
}

void CloseFile(int handle) {
  if (handle < 0) return;
  OpenHandles().erase(handle);
  close(handle);
}

struct BufferedFile {
  std::string name;
  std::FILE* stream = nullptr;   // reading
  long bytes_read = 0;           // reading
  bool end_noted = false;        // reading: the end or the error has been told
  FileReplacement replacement;   // writing
  bool failed = false;           // writing: a byte could not be written
  int write_error = 0;           // writing: errno of the first failed byte
};

BufferedFile* OpenBufferedForReading(const char* name) {
  std::string reason;
  int fd = OpenRegularFile(name, NotedFile::kPalette, reason);
  std::FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) {
      reason = std::strerror(errno);
      close(fd);
    }
    NoteFileProblem(NotedFile::kPalette, FileAction::kOpen, name, reason);
    return nullptr;
  }
  auto* file = new BufferedFile;
  file->name = name;
  file->stream = stream;
  return file;
}

int ReadBufferedByte(BufferedFile* file) {
  int c = std::fgetc(file->stream);
  if (c != EOF) {
    ++file->bytes_read;
    return c;
  }
  if (!file->end_noted) {
    file->end_noted = true;
    std::string reason = std::ferror(file->stream) != 0
                             ? std::string(std::strerror(errno))
                             : "it ends after " + std::to_string(file->bytes_read) + " bytes";
    NoteFileProblem(NotedFile::kPalette, FileAction::kRead, file->name, reason);
  }
  return -1;
}

void CloseBufferedReading(BufferedFile* file) {
  std::fclose(file->stream);
  delete file;
}

namespace {

// An existing file is replaced only when a plain open for writing would
// have been allowed where it is: a regular file the user may write. Nothing
// at the path yet is fine. The open neither truncates nor blocks.
bool MayReplace(const char* name, std::string& reason) {
  struct stat info {};
  if (stat(name, &info) != 0) {
    if (errno == ENOENT) return true;
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = NotRegularReason(NotedFile::kPalette, info.st_mode);
    return false;
  }
  int fd;
  do {
    fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

BufferedFile* OpenBufferedForWriting(const char* name) {
  std::string reason;
  if (!MayReplace(name, reason)) {
    NoteFileProblem(NotedFile::kPalette, FileAction::kWrite, name, reason);
    return nullptr;
  }
  auto* file = new BufferedFile;
  file->name = name;
  if (!file->replacement.Begin(name, reason)) {
    NoteFileProblem(NotedFile::kPalette, FileAction::kWrite, name, reason);
    delete file;
    return nullptr;
  }
  return file;
}

bool WriteBufferedByte(BufferedFile* file, uint8_t byte) {
  if (!file->failed && std::fputc(byte, file->replacement.stream()) == EOF) {
    file->failed = true;
    file->write_error = errno;
  }
  return !file->failed;
}

bool CloseBufferedWriting(BufferedFile* file) {
  std::string reason;
  bool replaced = file->replacement.Finish(!file->failed, reason);
  if (file->failed) reason = std::strerror(file->write_error);
  if (!replaced) NoteFileProblem(NotedFile::kPalette, FileAction::kWrite, file->name, reason);
  delete file;
  return replaced;
}
