#include "platform/os/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/os/platform_hooks.h"

namespace {

constexpr char kTemporaryMark[] = ".miruka-";
constexpr std::size_t kRandomLength = 6;  // mkstemp's XXXXXX
// How long a temporary file without a lock must have been left alone
// before it counts as a killed run's: a writer takes its lock right after
// creating the file, and writes to it until its rename.
constexpr std::time_t kAbandonedSeconds = 2;
constexpr int kMaxLinkHops = 40;

// The folder part of a path ("" for a bare name) and the name part.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing file's permissions, or 0644 less the umask for a new one.
mode_t ModeForReplacement(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// Removes the temporary files of replacements of `target` that no writer
// holds any more.
void RemoveAbandonedTemporaries(const std::string& target) {
  std::string folder = FolderOf(target);
  std::string target_name = NameOf(target);
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return;
  std::time_t now = std::time(nullptr);
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (!IsReplacementTemporaryName(name, target_name)) continue;
    std::string path = folder + name;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    bool abandoned = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_uid == geteuid() && now - info.st_mtime >= kAbandonedSeconds &&
                     flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still the same file at that name: then nobody can take it any more.
    struct stat named {};
    if (abandoned && lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino &&
        named.st_dev == info.st_dev) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(directory);
}

// Syncs `fd` to the disk, a test watching the syncs told first.
bool SyncToDisk(int fd) {
  NoteSync(fd);
  return fsync(fd) == 0;
}

// The signals that end the process from outside (a user, a shell, a
// timer). They wait while a replacement is under way.
sigset_t EndingSignalsFromOutside() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
    sigaddset(&signals, signal_number);
  }
  return signals;
}

// A link where FollowLinks stopped: more links than the system follows, or
// a loop. Its reason is the system's for that (ELOOP).
bool StillALink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char buffer[PATH_MAX];
    ssize_t length = readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) return current;
    std::string content(buffer, static_cast<std::size_t>(length));
    current = content[0] == '/' ? content : FolderOf(current) + content;
  }
  return current;  // a loop: the open that follows reports it
}

bool IsReplacementTemporaryName(const std::string& name, const std::string& target_name) {
  std::string prefix = "." + target_name + kTemporaryMark;
  return name.size() == prefix.size() + kRandomLength && name.compare(0, prefix.size(), prefix) == 0;
}

FileReplacement::~FileReplacement() {
  if (stream_ == nullptr) return;
  std::fclose(stream_);
  unlink(temporary_.c_str());
  if (lock_ >= 0) close(lock_);
  ReleaseSignals();
}

void FileReplacement::HoldSignals() {
  sigset_t ending = EndingSignalsFromOutside();
  signals_held_ = pthread_sigmask(SIG_BLOCK, &ending, &signals_before_) == 0;
}

void FileReplacement::ReleaseSignals() {
  if (!signals_held_) return;
  signals_held_ = false;
  pthread_sigmask(SIG_SETMASK, &signals_before_, nullptr);
}

bool FileReplacement::Begin(const std::string& target, std::string& reason) {
  std::string destination = FollowLinks(target);
  if (StillALink(destination)) {
    reason = std::strerror(ELOOP);
    return false;
  }
  struct stat existing {};
  if (stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  RemoveAbandonedTemporaries(destination);
  std::string temporary =
      FolderOf(destination) + "." + NameOf(destination) + kTemporaryMark + "XXXXXX";
  HoldSignals();
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    ReleaseSignals();
    return false;
  }
  int lock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lock >= 0) flock(lock, LOCK_EX);
  fchmod(fd, ModeForReplacement(destination));
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    reason = std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    if (lock >= 0) close(lock);
    ReleaseSignals();
    return false;
  }
  stream_ = stream;
  lock_ = lock;
  target_ = std::move(destination);
  temporary_ = std::move(temporary);
  return true;
}

bool FileReplacement::Finish(bool content_complete, std::string& reason) {
  std::FILE* stream = stream_;
  if (stream == nullptr) return false;  // Begin failed or was not called
  stream_ = nullptr;
  bool flushed = content_complete && std::fflush(stream) == 0 && SyncToDisk(fileno(stream));
  if (content_complete && !flushed) reason = std::strerror(errno);
  bool closed = std::fclose(stream) == 0;
  if (flushed && !closed) reason = std::strerror(errno);
  bool replaced = flushed && closed;
  if (replaced && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    reason = std::strerror(errno);
    replaced = false;
  }
  if (!replaced) unlink(temporary_.c_str());
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  ReleaseSignals();  // a signal that came meanwhile ends the process now
  return replaced;
}
