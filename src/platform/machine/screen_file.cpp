// The screen file, through libpng. libpng reports errors by a long jump to
// the point set with setjmp, so each libpng session runs in one function
// (DecodePng, EncodePng) whose frame holds nothing that needs destruction:
// every buffer is made by its caller before and released after, and the
// structures are destroyed by the caller whichever way the session ended.
#include "platform/machine/screen_file.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "common/analog_palette.h"
#include "common/screen_size.h"
#include "platform/os/console.h"
#include "platform/os/diagnostic.h"
#include "platform/os/file_replacement.h"

namespace {

constexpr int kPngDepth = 4;

constinit ScreenRowsKernels kernels_in_force{PackScreenRowsReference, UnpackScreenRowsReference};

// What libpng's error callback leaves behind before it jumps back: its
// text, and the system's reason when a read or write of the file failed
// (libpng says only "Write Error").
struct PngErrorNote {
  char text[160];
  int system_error;
};

// libpng's "Read Error" or "Write Error" on `file`: the system's reason when
// the stream failed (errno is stale otherwise), or, for a read, where the
// file ended.
void NoteStreamError(std::FILE* file, int system_error, PngErrorNote* note) {
  if (file == nullptr) return;
  if (std::ferror(file) != 0) {
    note->system_error = system_error;
  } else if (std::feof(file) != 0) {
    long size = std::ftell(file);
    if (size == 0) {
      std::snprintf(note->text, sizeof note->text, "it is empty");
    } else {
      std::snprintf(note->text, sizeof note->text, "it ends after %ld bytes", size);
    }
  }
}

[[noreturn]] void NotePngError(png_structp png, png_const_charp message) {
  int system_error = errno;
  auto* note = static_cast<PngErrorNote*>(png_get_error_ptr(png));
  std::snprintf(note->text, sizeof note->text, "%s", message);
  if (std::strcmp(message, "Write Error") == 0 || std::strcmp(message, "Read Error") == 0) {
    NoteStreamError(static_cast<std::FILE*>(png_get_io_ptr(png)), system_error, note);
  }
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

std::string ErrorText(const PngErrorNote& note) {
  if (note.system_error != 0) return std::strerror(note.system_error);
  return note.text[0] != '\0' ? note.text : "out of memory";
}

// What a file that is not a regular file is, for a note.
std::string NotRegularText(mode_t mode) {
  const char* kind = "not a regular file";
  if (S_ISDIR(mode)) kind = "not a regular file (a folder)";
  if (S_ISFIFO(mode)) kind = "not a regular file (a FIFO (named pipe))";
  if (S_ISCHR(mode)) kind = "not a regular file (a character device)";
  if (S_ISBLK(mode)) kind = "not a regular file (a block device)";
  if (S_ISSOCK(mode)) kind = "not a regular file (a socket)";
  return kind;
}

// After a failed open: errno becomes EINVAL, and info->st_mode the kind,
// when the path holds a file that is not a regular file (open refuses a
// socket with ENXIO); otherwise errno is kept.
void MarkWhenNotRegular(const std::string& path, struct stat* info) {
  int error_number = errno;
  struct stat found {};
  if (error_number != ENOENT && stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
    *info = found;
    errno = EINVAL;
    return;
  }
  errno = error_number;
}

// Opens an existing file for reading without blocking on what is not a
// regular file (a FIFO without a writer, a device); the stream, or nullptr
// with errno set (EINVAL, and the kind in info->st_mode, for a file that is
// not a regular file).
std::FILE* OpenRegularForReading(const std::string& path, struct stat* info) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    MarkWhenNotRegular(path, info);
    return nullptr;
  }
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// The screen file the loader could not read, by identity, so that the next
// write keeps it aside rather than replacing it.
struct UnreadableFile {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long modified_ns = 0;
};

UnreadableFile& LastUnreadable() {
  static UnreadableFile file;
  return file;
}

UnreadableFile IdentityOf(const struct stat& info) {
  return UnreadableFile{true, info.st_dev, info.st_ino, info.st_size,
                        static_cast<long>(info.st_mtim.tv_sec * 1000000000L +
                                          info.st_mtim.tv_nsec)};
}

// A screen file that could not even be opened (EMFILE, EACCES, ...) counts
// as unreadable too: the next write keeps it aside, as it does a damaged one.
void RememberUnopenable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) LastUnreadable() = IdentityOf(info);
}

bool SameFile(const UnreadableFile& a, const UnreadableFile& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns;
}

// What a read found: whether the file has the screen's form, and its palette.
struct PngReadout {
  bool screen_form;
  int palette_size;
  png_color palette[kRegisterCount];
};

// Reads the whole image into `rows` (the file's own rows, two pixels a byte)
// when the file is indexed, 4 bits deep and width x height; false after a
// libpng error.
bool DecodePng(png_structp png, png_infop info, std::FILE* file, png_uint_32 width,
               png_uint_32 height, png_bytep* rows, PngReadout* readout) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  readout->screen_form = false;
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != kPngDepth || png_get_image_width(png, info) != width ||
      png_get_image_height(png, info) != height) {
    return true;
  }
  png_colorp palette = nullptr;
  int palette_size = 0;
  if (png_get_PLTE(png, info, &palette, &palette_size) != PNG_INFO_PLTE ||
      palette_size > kRegisterCount) {
    return true;
  }
  readout->palette_size = palette_size;
  std::memcpy(readout->palette, palette,
              sizeof(png_color) * static_cast<std::size_t>(palette_size));
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != (width + 1) / 2) return true;
  // The rows of the screen and nothing more: what follows them in the file
  // is not inflated.
  png_read_image(png, rows);
  readout->screen_form = true;
  return true;
}

// libpng writes the signature, the header, the palette and the chunks
// around the image data, which is one zlib stream made beforehand
// (CompressImageData) and written as one IDAT chunk.
bool EncodePng(png_structp png, png_infop info, std::FILE* file, png_uint_32 width,
               png_uint_32 height, const png_color* palette, const uint8_t* image_data,
               std::size_t image_data_size) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, kPngDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, kRegisterCount);
  png_write_info(png, info);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), image_data, image_data_size);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

// The rows (filter bytes included) as one zlib stream, by libdeflate at its
// fastest level: in one call for the whole image it takes about half the
// instructions of zlib's run-length deflate fed row by row by libpng, and the
// file comes out smaller (a photo's screen about a tenth). False when the
// compressor cannot be had (out of memory).
// A buffer whose bytes are not set when it is made: every byte the screen
// file's writer reads from one it has written first.
struct UnsetBytes {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t size = 0;

  explicit UnsetBytes(std::size_t n) : bytes(new uint8_t[n]), size(n) {}
};

bool CompressImageData(const UnsetBytes& rows, UnsetBytes& stream) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  if (compressor == nullptr) return false;
  std::size_t size = 0;
  try {
    stream = UnsetBytes(libdeflate_zlib_compress_bound(compressor, rows.size));
    size = libdeflate_zlib_compress(compressor, rows.bytes.get(), rows.size, stream.bytes.get(),
                                    stream.size);
  } catch (...) {
    libdeflate_free_compressor(compressor);
    throw;
  }
  libdeflate_free_compressor(compressor);
  stream.size = size;
  return size != 0;
}

// The folder of `path` exists afterwards, or the reason it does not.
bool MakeFolderFor(const std::string& path, std::string& reason) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    reason = "cannot create the folder " + folder.string() + ": " + error.message();
    return false;
  }
  return true;
}

// Encodes the screen into the open file; the reason on failure.
bool WritePng(std::FILE* file, const EmulatedScreen& screen, std::string& reason) {
  std::size_t row_bytes = (static_cast<std::size_t>(screen.width) + 1) / 2;
  UnsetBytes rows((1 + row_bytes) * static_cast<std::size_t>(screen.height));
  ScreenRowsKernelsInForce().pack_screen_rows(screen.pixels.data(), screen.width, screen.height,
                                              rows.bytes.get());
  UnsetBytes image_data(0);
  if (!CompressImageData(rows, image_data)) {
    reason = "out of memory";
    return false;
  }
  png_color palette[kRegisterCount];
  for (int i = 0; i < kRegisterCount; ++i) {
    palette[i].red = LevelOf4Bit(screen.registers[i][0]);
    palette[i].green = LevelOf4Bit(screen.registers[i][1]);
    palette[i].blue = LevelOf4Bit(screen.registers[i][2]);
  }

  PngErrorNote note{};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &note, NotePngError, IgnorePngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool encoded = info != nullptr &&
                 EncodePng(png, info, file, static_cast<png_uint_32>(screen.width),
                           static_cast<png_uint_32>(screen.height), palette,
                           image_data.bytes.get(), image_data.size);
  png_destroy_write_struct(&png, &info);
  if (!encoded) reason = ErrorText(note);
  return encoded;
}

}  // namespace

ScreenRowsKernels ScreenRowsKernelsInForce() { return kernels_in_force; }

void PutScreenRowsKernelsInForce(const ScreenRowsKernels& kernels) { kernels_in_force = kernels; }

void PackScreenRowsReference(const uint8_t* pixels, int width, int height, uint8_t* data) {
  std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = pixels + static_cast<std::size_t>(y) * width;
    uint8_t* target = data + static_cast<std::size_t>(y) * (1 + row_bytes);
    std::memset(target, 0, 1 + row_bytes);
    ++target;
    for (int x = 0; x < width; ++x) {
      int shift = (x & 1) == 0 ? 4 : 0;
      target[x / 2] = static_cast<uint8_t>(target[x / 2] | ((source[x] & 0x0F) << shift));
    }
  }
}

void UnpackScreenRowsReference(const uint8_t* rows, int width, int height, uint8_t* pixels) {
  std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rows + static_cast<std::size_t>(y) * row_bytes;
    uint8_t* target = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      int shift = (x & 1) == 0 ? 4 : 0;
      target[x] = static_cast<uint8_t>((row[x / 2] >> shift) & 0x0F);
    }
  }
}

std::string ScreenFilePath() {
  const char* explicit_path = std::getenv("MIRUKA_SCREEN");
  if (explicit_path != nullptr && explicit_path[0] != '\0') return explicit_path;
  // XDG: a relative XDG_STATE_HOME is to be ignored.
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && state_home[0] == '/') {
    return std::string(state_home) + "/miruka/screen.png";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/state/miruka/screen.png";
  }
  return {};
}

namespace {

// The buffer a read unpacks the file's rows into, the screen's pixels
// afterwards; it then holds the screen's former pixels, which the read after
// fills in turn, so that reads do not allocate and touch new pages each time.
std::vector<uint8_t>& SparePixels() {
  static std::vector<uint8_t> pixels;
  return pixels;
}

bool DecodeScreenFile(const std::string& path, EmulatedScreen& screen) {
  struct stat file_info {};
  std::FILE* file = OpenRegularForReading(path, &file_info);
  if (file == nullptr) {
    if (errno == EINVAL) {
      ReportPlatformProblem("cannot read the screen file " + path + ": " +
                            NotRegularText(file_info.st_mode));
    } else if (errno != ENOENT && errno != ENOTDIR) {
      ReportPlatformProblem("cannot read the screen file " + path + ": " + std::strerror(errno));
      RememberUnopenable(path);
    }
    return false;
  }
  auto width = static_cast<png_uint_32>(screen.width);
  auto height = static_cast<png_uint_32>(screen.height);
  std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  UnsetBytes packed(row_bytes * height);  // read only once libpng has filled it
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = packed.bytes.get() + y * row_bytes;

  PngErrorNote note{};
  PngReadout readout{};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &note, NotePngError, IgnorePngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool decoded =
      info != nullptr && DecodePng(png, info, file, width, height, rows.data(), &readout);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);

  if (!decoded) {
    LastUnreadable() = IdentityOf(file_info);
    ReportPlatformProblem("cannot read the screen file " + path + ": " + ErrorText(note));
    return false;
  }
  if (!readout.screen_form) return false;
  std::vector<uint8_t>& pixels = SparePixels();
  pixels.resize(static_cast<std::size_t>(width) * height);
  ScreenRowsKernelsInForce().unpack_screen_rows(packed.bytes.get(), screen.width, screen.height,
                                                pixels.data());
  screen.pixels.swap(pixels);
  for (int i = 0; i < kRegisterCount; ++i) {
    png_color entry = i < readout.palette_size ? readout.palette[i] : png_color{0, 0, 0};
    screen.registers[i][0] = Nearest4BitLevel(entry.red);
    screen.registers[i][1] = Nearest4BitLevel(entry.green);
    screen.registers[i][2] = Nearest4BitLevel(entry.blue);
  }
  return true;
}

// What is at the place of the screen file before a write.
enum class FoundFile {
  kReplaceable,  // nothing, an empty file, or a screen file
  kUnreadable,   // a file that cannot be opened or a PNG that cannot be read
  kForeign,      // a file that is no screen file, or not a regular file
};

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kPaletteColourType = 3;

uint32_t BigEndian32(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

bool IsScreenSize(uint32_t width, uint32_t height) {
  for (const ScreenSize& size : {kLargeScreen, kSmallScreen}) {
    if (width == static_cast<uint32_t>(size.width) &&
        height == static_cast<uint32_t>(size.height)) {
      return true;
    }
  }
  return false;
}

// Looks at `path` (no link) without blocking: its kind, and why for a
// file that is not replaced.
FoundFile ExamineScreenFile(const std::string& path, std::string& why) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FoundFile::kReplaceable;  // Begin says why not
  if (!S_ISREG(info.st_mode)) {
    why = NotRegularText(info.st_mode);
    return FoundFile::kForeign;
  }
  std::FILE* file = OpenRegularForReading(path, &info);
  if (file == nullptr) {
    why = std::strerror(errno);
    return errno == ENOENT ? FoundFile::kReplaceable : FoundFile::kUnreadable;
  }
  // Signature, IHDR length and type, width, height, depth, colour type.
  unsigned char header[26] = {};
  std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got == 0) return FoundFile::kReplaceable;
  if (got < sizeof kPngSignature || std::memcmp(header, kPngSignature, sizeof kPngSignature) != 0) {
    why = "it is not a PNG file";
    return FoundFile::kForeign;
  }
  if (got < sizeof header || std::memcmp(header + 12, "IHDR", 4) != 0) {
    why = "it is cut short or damaged";
    return FoundFile::kUnreadable;
  }
  uint32_t width = BigEndian32(header + 16);
  uint32_t height = BigEndian32(header + 20);
  int depth = header[24];
  int colour_type = header[25];
  if (colour_type != kPaletteColourType || depth != kPngDepth || !IsScreenSize(width, height)) {
    why = "it is a PNG picture of " + std::to_string(width) + " x " + std::to_string(height) +
          ", not a 4-bit indexed screen of 1120 x 750 or 640 x 400";
    return FoundFile::kForeign;
  }
  if (SameFile(LastUnreadable(), IdentityOf(info))) {
    why = "it could not be read";
    return FoundFile::kUnreadable;
  }
  return FoundFile::kReplaceable;
}

// Renames an unreadable screen file to "<name>.unreadable" (or
// "<name>.unreadable-2" and up, never over another file); the new name, or
// empty with the reason.
std::string KeepAside(const std::string& path, std::string& reason) {
  for (int number = 1; number <= 99; ++number) {
    std::string aside = path + ".unreadable";
    if (number > 1) {
      aside += '-';
      aside += std::to_string(number);
    }
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // A file system without RENAME_NOREPLACE: a new link, then the old name goes.
    if (link(path.c_str(), aside.c_str()) == 0) {
      unlink(path.c_str());
      return aside;
    }
    if (errno == EEXIST) continue;
    break;
  }
  reason = std::string("cannot keep it aside: ") + std::strerror(errno);
  return {};
}

bool ReplaceScreenFile(const std::string& path, const EmulatedScreen& screen) {
  if (path.empty()) {
    ReportPlatformProblem("no place for the screen file: neither MIRUKA_SCREEN nor HOME is set");
    return false;
  }
  std::string reason;
  if (!MakeFolderFor(path, reason)) {
    ReportPlatformProblem("cannot write the screen file " + path + ": " + reason);
    return false;
  }
  std::string destination = FollowLinks(path);
  std::string why;
  switch (ExamineScreenFile(destination, why)) {
    case FoundFile::kReplaceable:
      break;
    case FoundFile::kForeign:
      ReportPlatformProblem("cannot write the screen file " + path +
                            ": the file there is not a screen file (" + why +
                            "); it is left as it is");
      return false;
    case FoundFile::kUnreadable: {
      std::string aside = KeepAside(destination, reason);
      if (aside.empty()) {
        ReportPlatformProblem("cannot write the screen file " + path + ": the file there (" +
                              why + ") " + reason);
        return false;
      }
      ReportPlatformProblem("the screen file " + path + " could not be read (" + why +
                            "); it is kept as " + aside + " and a new one is written");
      break;
    }
  }
  FileReplacement replacement;
  bool written = replacement.Begin(path, reason) &&
                 replacement.Finish(WritePng(replacement.stream(), screen, reason), reason);
  if (!written) ReportPlatformProblem("cannot write the screen file " + path + ": " + reason);
  return written;
}

}  // namespace

bool ReadScreenFile(const std::string& path, EmulatedScreen& screen) {
  try {
    return DecodeScreenFile(path, screen);
  } catch (const std::bad_alloc&) {
    ReportPlatformProblem("cannot read the screen file " + path + ": out of memory");
    return false;
  }
}

bool WriteScreenFile(const std::string& path, const EmulatedScreen& screen) {
  // What was printed is out before the file is written: a death while the
  // file is written loses none of it.
  FlushConsole();
  try {
    return ReplaceScreenFile(path, screen);
  } catch (const std::bad_alloc&) {
    ReportPlatformProblem("cannot write the screen file " + path + ": out of memory");
    return false;
  }
}
