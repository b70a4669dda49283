#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "platform/testing/platform_state.h"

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
  if (ConsumeFailureCountdown(Platform().reads_before_failure)) return -1;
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
  std::FILE* stream;
  std::string final_name;  // writing: the name the temporary file becomes
  std::string temporary_name;
  bool failed;
};

BufferedFile* OpenBufferedForReading(const char* name) {
  std::FILE* stream = std::fopen(name, "rb");
  if (stream == nullptr) return nullptr;
  return new BufferedFile{stream, {}, {}, false};
}

int ReadBufferedByte(BufferedFile* file) {
  int c = std::fgetc(file->stream);
  return c == EOF ? -1 : c;
}

void CloseBufferedReading(BufferedFile* file) {
  std::fclose(file->stream);
  delete file;
}

namespace {

// The mode a newly created file gets: an existing file's own, or 0666 less
// the umask.
mode_t ModeForReplacement(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) == 0) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

BufferedFile* OpenBufferedForWriting(const char* name) {
  std::string final_name = name;
  struct stat info {};
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;
  std::string temporary_name = final_name + ".XXXXXX";
  int fd = mkstemp(temporary_name.data());
  if (fd < 0) return nullptr;
  fchmod(fd, ModeForReplacement(final_name));
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    close(fd);
    unlink(temporary_name.c_str());
    return nullptr;
  }
  return new BufferedFile{stream, final_name, temporary_name, false};
}

bool WriteBufferedByte(BufferedFile* file, uint8_t byte) {
  if (std::fputc(byte, file->stream) == EOF) file->failed = true;
  return !file->failed;
}

bool CloseBufferedWriting(BufferedFile* file) {
  bool ok = !file->failed;
  if (std::fflush(file->stream) != 0) ok = false;
  if (ok && fsync(fileno(file->stream)) != 0) ok = false;
  if (std::fclose(file->stream) != 0) ok = false;
  if (ok && std::rename(file->temporary_name.c_str(), file->final_name.c_str()) != 0) ok = false;
  if (!ok) unlink(file->temporary_name.c_str());
  delete file;
  return ok;
}
