#include "platform/os/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// An existing file's permissions, or 0666 less the umask for a new one.
mode_t ModeForReplacement(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  unlink(temporary_.c_str());
}

bool FileReplacement::Begin(const std::string& target, std::string& reason) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  std::string temporary = target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  fchmod(fd, ModeForReplacement(target));
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    reason = std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  stream_ = stream;
  target_ = target;
  temporary_ = std::move(temporary);
  return true;
}

bool FileReplacement::Finish(bool content_complete, std::string& reason) {
  std::FILE* stream = stream_;
  if (stream == nullptr) return false;  // Begin failed or was not called
  stream_ = nullptr;
  bool flushed = content_complete && std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
  if (content_complete && !flushed) reason = std::strerror(errno);
  bool closed = std::fclose(stream) == 0;
  if (flushed && !closed) reason = std::strerror(errno);
  bool replaced = flushed && closed;
  if (replaced && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    reason = std::strerror(errno);
    replaced = false;
  }
  if (!replaced) unlink(temporary_.c_str());
  return replaced;
}
