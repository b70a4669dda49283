// The screen file, through libpng. libpng reports errors by a long jump to
// the point set with setjmp, so each libpng session runs in one function
// (DecodePng, EncodePng) whose frame holds nothing that needs destruction:
// every buffer is made by its caller before and released after, and the
// structures are destroyed by the caller whichever way the session ended.
#include "platform/machine/screen_file.h"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/analog_palette.h"
#include "platform/os/diagnostic.h"
#include "platform/os/file_replacement.h"

namespace {

constexpr int kPngDepth = 4;

// What libpng's error callback leaves behind before it jumps back.
struct PngErrorNote {
  char text[160];
};

[[noreturn]] void NotePngError(png_structp png, png_const_charp message) {
  auto* note = static_cast<PngErrorNote*>(png_get_error_ptr(png));
  std::snprintf(note->text, sizeof note->text, "%s", message);
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

std::string ErrorText(const PngErrorNote& note) {
  return note.text[0] != '\0' ? note.text : "out of memory";
}

// What a read found: whether the file has the screen's form, and its palette.
struct PngReadout {
  bool screen_form;
  int palette_size;
  png_color palette[kRegisterCount];
};

// Reads the whole image into `rows` (one byte per pixel) when the file is
// indexed, 4 bits deep and width x height; false after a libpng error.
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
  png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != width) return true;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  readout->screen_form = true;
  return true;
}

bool EncodePng(png_structp png, png_infop info, std::FILE* file, png_uint_32 width,
               png_uint_32 height, const png_color* palette, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, kPngDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, kRegisterCount);
  // Speed over size: rows unfiltered (libpng's own choice for indexed rows) and
  // run-length deflate write the screen in about a tenth of the time of zlib's
  // default level; a photo's screen file comes out about an eighth larger.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// The pixels two to a byte, the left one in the high half, as a 4-bit PNG row.
std::vector<uint8_t> PackPixels(const EmulatedScreen& screen, std::size_t row_bytes) {
  std::vector<uint8_t> packed(row_bytes * static_cast<std::size_t>(screen.height), 0);
  for (int y = 0; y < screen.height; ++y) {
    const uint8_t* source = screen.pixels.data() + static_cast<std::size_t>(y) * screen.width;
    uint8_t* target = packed.data() + static_cast<std::size_t>(y) * row_bytes;
    for (int x = 0; x < screen.width; ++x) {
      int shift = (x & 1) == 0 ? 4 : 0;
      target[x / 2] = static_cast<uint8_t>(target[x / 2] | ((source[x] & 0x0F) << shift));
    }
  }
  return packed;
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
  std::vector<uint8_t> packed = PackPixels(screen, row_bytes);
  std::vector<png_bytep> rows(static_cast<std::size_t>(screen.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = packed.data() + y * row_bytes;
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
                           static_cast<png_uint_32>(screen.height), palette, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!encoded) reason = ErrorText(note);
  return encoded;
}

}  // namespace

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

bool ReadScreenFile(const std::string& path, EmulatedScreen& screen) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) {
      ReportPlatformProblem("cannot read the screen file " + path + ": " + std::strerror(errno));
    }
    return false;
  }
  struct stat file_info {};
  if (fstat(fileno(file), &file_info) != 0 || !S_ISREG(file_info.st_mode)) {
    std::fclose(file);
    ReportPlatformProblem("cannot read the screen file " + path + ": not a regular file");
    return false;
  }
  auto width = static_cast<png_uint_32>(screen.width);
  auto height = static_cast<png_uint_32>(screen.height);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * width;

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
    ReportPlatformProblem("cannot read the screen file " + path + ": " + ErrorText(note));
    return false;
  }
  if (!readout.screen_form) return false;
  for (uint8_t& pixel : pixels) pixel &= 0x0F;
  screen.pixels.swap(pixels);
  for (int i = 0; i < kRegisterCount; ++i) {
    png_color entry = i < readout.palette_size ? readout.palette[i] : png_color{0, 0, 0};
    screen.registers[i][0] = Nearest4BitLevel(entry.red);
    screen.registers[i][1] = Nearest4BitLevel(entry.green);
    screen.registers[i][2] = Nearest4BitLevel(entry.blue);
  }
  return true;
}

bool WriteScreenFile(const std::string& path, const EmulatedScreen& screen) {
  if (path.empty()) {
    ReportPlatformProblem("no place for the screen file: neither MIRUKA_SCREEN nor HOME is set");
    return false;
  }
  std::string reason;
  if (!MakeFolderFor(path, reason)) {
    ReportPlatformProblem("cannot write the screen file " + path + ": " + reason);
    return false;
  }
  FileReplacement replacement;
  bool written = replacement.Begin(path, reason) &&
                 replacement.Finish(WritePng(replacement.stream(), screen, reason), reason);
  if (!written) ReportPlatformProblem("cannot write the screen file " + path + ": " + reason);
  return written;
}
