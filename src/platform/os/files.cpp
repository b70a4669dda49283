#include "platform/os/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/marker_codes.h"
#include "platform/os/file_notes.h"
#include "platform/os/file_replacement.h"
#include "platform/os/jpeg_conversion.h"
#include "platform/os/jpeg_survey.h"
#include "platform/os/platform_hooks.h"
#include "platform/os/platform_reset.h"
#include "platform/present/presenter.h"

namespace {

// Handles still open, with the names they were opened by, closed when the
// platform is reset, as MS-DOS closes a program's files when it ends.
std::unordered_map<int, std::string>& OpenHandles() {
  static std::unordered_map<int, std::string> handles;
  return handles;
}

// Why an open of `name` failed with `error_number`: a file that is no
// regular file (a socket, which open refuses with ENXIO) is told as such,
// anything else by the system's reason.
std::string ReasonOpenFailed(const char* name, NotedFile role, int error_number) {
  struct stat info {};
  if (error_number != ENOENT && stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
    return NotRegularReason(role, info.st_mode);
  }
  return std::strerror(error_number);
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
    reason = ReasonOpenFailed(name, role, errno);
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

// A JPEG file converted to a sequential stream (MIRUKA_CONVERT=1) is read
// from memory: its handle is still the descriptor of the file, which keeps
// the number unique, but the bytes come from the converted stream.
struct MemoryStream {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::size_t position = 0;
};

std::unordered_map<int, MemoryStream>& MemoryStreams() {
  static std::unordered_map<int, MemoryStream> streams;
  return streams;
}

// The conversion of the run's file, made at its first open and kept for the
// second pass; the file is known by its name and what fstat says of it.
struct KeptConversion {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  bool converted = false;  // false: only surveyed for the RGB note
  ConversionEnd end = ConversionEnd::kNotNeeded;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

std::unique_ptr<KeptConversion>& KeptConversionSlot() {
  static std::unique_ptr<KeptConversion> kept;
  return kept;
}

bool SameFile(const KeptConversion& kept, const char* name, const struct stat& info) {
  return kept.name == name && kept.device == info.st_dev && kept.inode == info.st_ino &&
         kept.size == info.st_size && kept.modified.tv_sec == info.st_mtim.tv_sec &&
         kept.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The kept record of the open file `fd`: the one made for it before in
// this run, or a new one (`fresh`).
KeptConversion& KeptRecordOf(int fd, const char* name, bool& fresh) {
  struct stat info {};
  fstat(fd, &info);
  std::unique_ptr<KeptConversion>& kept = KeptConversionSlot();
  fresh = !kept || !SameFile(*kept, name, info);
  if (!fresh) return *kept;
  kept = std::make_unique<KeptConversion>();
  kept->name = name;
  kept->device = info.st_dev;
  kept->inode = info.st_ino;
  kept->size = info.st_size;
  kept->modified = info.st_mtim;
  return *kept;
}

// A stdio stream of its own over the open file `fd`, or nullptr.
std::FILE* DuplicateStream(int fd) {
  int copy = dup(fd);
  std::FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
  if (stream == nullptr && copy >= 0) close(copy);
  return stream;
}

// Converts the open file `fd` once per run, telling each step on standard
// error; the descriptor's position is back at the start afterwards.
const KeptConversion& ConversionOf(int fd, const char* name) {
  bool fresh = false;
  KeptConversion& kept = KeptRecordOf(fd, name, fresh);
  if (!fresh && kept.converted) return kept;
  kept.converted = true;
  std::FILE* stream = DuplicateStream(fd);
  if (stream == nullptr) {
    kept.end = ConversionEnd::kFailed;
    NoteConversionFailed(name, std::strerror(errno));
    return kept;
  }
  Conversion conversion = ConvertToSequential(stream);
  std::fclose(stream);
  lseek(fd, 0, SEEK_SET);
  kept.end = conversion.end;
  if (conversion.end == ConversionEnd::kConverted) {
    kept.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(conversion.bytes));
  }
  for (const ConversionStep& step : conversion.steps) NoteConversionStep(name, step);
  return kept;
}

// Without MIRUKA_CONVERT=1: a note, once per run, when the viewer will show
// RGB samples as YCbCr ones (a sequential file whose first scan holds its
// three components). Memory too short for the survey leaves the note out:
// the run goes on as it always did, to its own shortage message.
void NoteRgbFileOnce(int fd, const char* name) try {
  bool fresh = false;
  KeptRecordOf(fd, name, fresh);
  if (!fresh) return;
  std::FILE* stream = DuplicateStream(fd);
  if (stream == nullptr) return;
  const FileSurvey survey = SurveyFile(stream);
  std::fclose(stream);
  lseek(fd, 0, SEEK_SET);
  const uint8_t code = survey.frame.sof_code;
  if ((code == kSof0 || code == kSof1) && survey.first_scan_components == 3 &&
      ColoursOf(survey) == StoredColours::kRgb) {
    NoteRgbColours(name);
  }
} catch (const std::bad_alloc&) {
  KeptConversionSlot().reset();
  lseek(fd, 0, SEEK_SET);
}

// Standard input as its first open read it: the bytes, or the refusal,
// for every later open until the files are closed.
struct KeptInput {
  bool read = false;
  int refusal = 0;  // 0, -1 (refused) or kOpenedWithoutMemory
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

KeptInput& KeptStandardInput() {
  static KeptInput kept;
  return kept;
}

// How the notes name standard input.
constexpr char kStandardInputWords[] = "on standard input";

// Waits until a standard input opened without blocking has a byte or its end.
void WaitForStandardInput() {
  pollfd request{STDIN_FILENO, POLLIN, 0};
  while (poll(&request, 1, -1) < 0 && errno == EINTR) {
  }
}

// All of standard input into `bytes`, at most kStandardInputLimit of them;
// false with the reason when it cannot be had.
bool ReadAllOfStandardInput(std::vector<uint8_t>& bytes, std::string& reason) {
  if (isatty(STDIN_FILENO) == 1) {
    reason = "it is a terminal, not a file (give the picture through a pipe or a redirection)";
    return false;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    ssize_t got = read(STDIN_FILENO, bytes.data() + had, kChunk);
    bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        WaitForStandardInput();
        continue;
      }
      reason = std::strerror(errno);
      return false;
    }
    if (bytes.size() > kStandardInputLimit) {
      reason = "it holds more than " + std::to_string(kStandardInputLimit >> 20) +
               " MiB, the most the viewer keeps of standard input (name the file instead)";
      return false;
    }
  }
}

// The bytes a conversion (MIRUKA_CONVERT=1) makes of standard input's, or
// the refusal; a conversion that fails is told and the bytes read as they are.
int ConvertStandardInput(KeptInput& kept) {
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(kept.bytes->data()), kept.bytes->size(), "rb");
  if (stream == nullptr) {
    NoteConversionFailed(kStandardInputName, std::strerror(errno));
    return 0;
  }
  Conversion conversion = ConvertToSequential(stream);
  std::fclose(stream);
  if (conversion.end == ConversionEnd::kTooLarge) return kOpenedWithoutMemory;
  if (conversion.end == ConversionEnd::kConverted) {
    kept.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(conversion.bytes));
  } else if (conversion.end != ConversionEnd::kNotNeeded) {
    NoteConversionFailed(kStandardInputName, conversion.reason);
  }
  return 0;
}

// The first open of standard input in a file's run reads it.
void KeepStandardInput(KeptInput& kept) {
  kept.read = true;
  try {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::string reason;
    if (!ReadAllOfStandardInput(*bytes, reason)) {
      NoteFileProblem(NotedFile::kJpeg, FileAction::kOpen, kStandardInputWords, reason);
      kept.refusal = -1;
      return;
    }
    bytes->shrink_to_fit();
    kept.bytes = std::move(bytes);
    if (ConversionRequested()) kept.refusal = ConvertStandardInput(kept);
  } catch (const std::bad_alloc&) {
    kept.bytes.reset();
    kept.refusal = kOpenedWithoutMemory;
  }
}

int OpenStandardInput() {
  KeptInput& kept = KeptStandardInput();
  if (!kept.read) KeepStandardInput(kept);
  if (kept.refusal != 0) return kept.refusal;
  // A descriptor of its own keeps the handle unique; the bytes come from memory.
  int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    NoteFileProblem(NotedFile::kJpeg, FileAction::kOpen, kStandardInputWords, std::strerror(errno));
    return -1;
  }
  MemoryStreams()[fd] = MemoryStream{kept.bytes, 0};
  OpenHandles()[fd] = kStandardInputWords;
  NamePresentedFile(kStandardInputName);
  return fd;
}

}  // namespace

void CloseAllFiles() {
  for (const auto& [handle, name] : OpenHandles()) close(handle);
  OpenHandles().clear();
  MemoryStreams().clear();
  KeptConversionSlot().reset();
  KeptStandardInput() = KeptInput{};
}

std::size_t StandardInputHead(uint8_t* head, std::size_t size) {
  const KeptInput& kept = KeptStandardInput();
  if (kept.bytes == nullptr) return 0;
  const std::size_t copied = std::min(size, kept.bytes->size());
  if (copied > 0) std::memcpy(head, kept.bytes->data(), copied);
  return copied;
}

int OpenFileForReading(const char* name) {
  if (std::strcmp(name, kStandardInputName) == 0) return OpenStandardInput();
  std::string reason;
  int fd = OpenRegularFile(name, NotedFile::kJpeg, reason);
  if (fd < 0) {
    NoteFileProblem(NotedFile::kJpeg, FileAction::kOpen, name, reason);
    return -1;
  }
  if (ConversionRequested()) {
    const KeptConversion& conversion = ConversionOf(fd, name);
    if (conversion.end == ConversionEnd::kTooLarge) {
      close(fd);
      return kOpenedWithoutMemory;
    }
    if (conversion.end == ConversionEnd::kConverted) {
      MemoryStreams()[fd] = MemoryStream{conversion.bytes, 0};
    }
  } else {
    NoteRgbFileOnce(fd, name);
  }
  OpenHandles()[fd] = name;
  NamePresentedFile(name);
  return fd;
}

int ReadFileBlock(int handle, uint8_t* buffer, int count) {
  int error_number = EIO;  // what a read error the test asked for reports
  if (!FileReadFails()) {
    auto stream = MemoryStreams().find(handle);
    if (stream != MemoryStreams().end()) {
      MemoryStream& memory = stream->second;
      std::size_t left = memory.bytes->size() - memory.position;
      std::size_t taken = count > 0 ? std::min(left, static_cast<std::size_t>(count)) : 0;
      if (taken > 0) std::memcpy(buffer, memory.bytes->data() + memory.position, taken);
      memory.position += taken;
      return static_cast<int>(taken);
    }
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
  MemoryStreams().erase(handle);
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

// Whether no write permission at all is set on the file: write-protected,
// for root too, whom open(2) would let write it anyway.
bool WriteProtected(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// An existing file is replaced only when a plain open for writing would
// have been allowed where it is: a regular file the user may write, with a
// write permission set. Nothing at the path yet is fine. The open neither
// truncates nor blocks.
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
  if (WriteProtected(info)) {
    reason = "it is write-protected (no write permission is set)";
    return false;
  }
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
