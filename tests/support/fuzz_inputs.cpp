#include "fuzz_inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cjpeg.h"
#include "common/exit_code.h"
#include "deadline_watch.h"
#include "driver/kernel_choice.h"
#include "driver/run.h"
#include "harness.h"
#include "platform/machine/bios.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/machine/screen_file.h"
#include "platform/os/console_encoding.h"
#include "platform/os/jpeg_conversion.h"
#include "platform/os/posix_io.h"
#include "platform/os/process.h"
#include "platform/os/startup.h"
#include "platform_control.h"

// The sanitizers' report stream: libFuzzer's own output, which stays open
// when -close_fd_mask sends standard error to /dev/null. Absent in a build
// without sanitizers.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

namespace {

namespace fs = std::filesystem;

// Said where a fuzzing run's reports go; a fork run shows the lines of a
// job's log that hold "ERROR:".
[[noreturn]] void Violated(const std::string& what) {
  if (__sanitizer_report_error_summary != nullptr) {
    __sanitizer_report_error_summary(("ERROR: fuzz property violated: " + what).c_str());
  } else {
    std::fprintf(stderr, "fuzz property violated: %s\n", what.c_str());
  }
  std::abort();
}

// A folder of the process's own, in memory where the machine has a tmpfs:
// the screen and palette files of the runs live there, and nothing carries
// over from one input to the next.
std::string MakeFolder() {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/miruka-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Violated("no folder for the runs");
  return pattern;
}

struct Folder {
  std::string path = MakeFolder();
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Clear() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(path, ignored)) fs::remove_all(entry, ignored);
  }
};

const Folder& RunFolder() {
  static const Folder folder;
  return folder;
}

// Every regular file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    std::error_code not_regular;
    files[entry.path().filename().string()] = entry.is_regular_file(not_regular)
                                                  ? ReadFileBytes(entry.path().string())
                                                  : std::string("<not a file>");
  }
  return files;
}

void SetUpEnvironment(const Folder& folder) {
  static const bool done = [&folder] {
    setenv("MIRUKA_DISPLAY", "none", 1);
    setenv("MIRUKA_CONSOLE", "sjis", 1);
    setenv("MIRUKA_SCREEN", folder.File("screen.png").c_str(), 1);
    return true;
  }();
  (void)done;
}

// The bytes of the input, taken in order.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t count) {
    std::size_t n = std::min(count, size_ - at_);
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return bytes;
  }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

bool IsScreenSize(int width, int height) {
  return (width == 1120 && height == 750) || (width == 640 && height == 400);
}

// A screen of the given size drawn from the input's bytes: pixel i is the
// low nibble of byte (i / 97) of them, register i's guns bytes 3i to 3i + 2.
uint8_t PixelOfBytes(std::size_t i, const std::string& bytes) {
  return bytes.empty() ? 0 : static_cast<uint8_t>(bytes[(i / 97) % bytes.size()] & 15);
}
uint8_t GunOfBytes(int i, int gun, const std::string& bytes) {
  const std::size_t at = static_cast<std::size_t>(i * 3 + gun);
  return bytes.empty() ? 0 : static_cast<uint8_t>(bytes[at % bytes.size()] & 15);
}

EmulatedScreen ScreenOfBytes(int width, int height, const std::string& bytes) {
  EmulatedScreen screen{};
  screen.width = width;
  screen.height = height;
  screen.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = PixelOfBytes(i, bytes);
  for (int i = 0; i < kRegisterCount; ++i) {
    for (int gun = 0; gun < 3; ++gun) screen.registers[i][gun] = GunOfBytes(i, gun, bytes);
  }
  return screen;
}

void AppendBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

uint32_t BigEndian32At(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void AppendChunk(std::string& png, const char* type, const std::string& body) {
  AppendBigEndian32(png, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  png += typed;
  AppendBigEndian32(png, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// The screen file of ScreenOfBytes(width, height, bytes), written by the
// harness itself (an indexed 4-bit PNG, as the viewer writes it), so that
// preparing an input costs none of the viewer's instrumented code. The last
// one is kept: the inputs a mutation makes of one another mostly share it.
std::string ScreenFileOfBytes(int width, int height, const std::string& bytes) {
  static std::string last_bytes;
  static int last_width = 0;
  static int last_height = 0;
  static std::string last_png;
  if (width == last_width && height == last_height && bytes == last_bytes) return last_png;
  // The rows as the filter byte 0 and two pixels a byte. The pixels come in
  // runs of 97 of one value (PixelOfBytes), so each run is one fill of its
  // whole bytes, a nibble at either end where it starts or ends inside a
  // byte; the buffers are kept from one screen to the next.
  const std::size_t row_bytes = static_cast<std::size_t>(width + 1) / 2;
  const std::size_t pixel_count = static_cast<std::size_t>(width) * height;
  static std::string packed_pixels;
  packed_pixels.assign((pixel_count + 1) / 2, '\0');
  for (std::size_t first = 0; first < pixel_count; first += 97) {
    const std::size_t end = std::min(first + 97, pixel_count);
    const uint8_t pixel = PixelOfBytes(first, bytes);
    std::size_t at = first;
    if (at % 2 == 1) packed_pixels[at++ / 2] |= static_cast<char>(pixel);
    const std::size_t whole_end = end - end % 2;
    if (whole_end > at) std::memset(&packed_pixels[at / 2], pixel * 17, (whole_end - at) / 2);
    if (end % 2 == 1) packed_pixels[end / 2] = static_cast<char>(pixel << 4);
  }
  static std::string rows;
  rows.assign((row_bytes + 1) * height, '\0');
  for (int y = 0; y < height; ++y) {
    // Filter type 0, then the row (the widths of both screens are even).
    std::memcpy(&rows[(row_bytes + 1) * y + 1], &packed_pixels[row_bytes * y], row_bytes);
  }
  uLongf packed_size = compressBound(rows.size());
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 1) != Z_OK) {
    Violated("cannot prepare a screen");
  }
  packed.resize(packed_size);
  std::string header;
  AppendBigEndian32(header, static_cast<uint32_t>(width));
  AppendBigEndian32(header, static_cast<uint32_t>(height));
  header += std::string("\x04\x03\x00\x00\x00", 5);
  std::string palette;
  for (int i = 0; i < kRegisterCount; ++i) {
    for (int gun = 0; gun < 3; ++gun) palette.push_back(static_cast<char>(17 * GunOfBytes(i, gun, bytes)));
  }
  std::string png(kPngSignature, 8);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "PLTE", palette);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", "");
  last_bytes = bytes;
  last_width = width;
  last_height = height;
  last_png = png;
  return png;
}

// A screen file the viewer could have written: an indexed 4-bit PNG of
// either screen size, every chunk whole (its CRC right), a palette of at
// most 16 entries, and image data that inflates to exactly the rows of the
// screen, each with a valid filter type. Checked by the harness itself, not
// by the viewer's reader.
bool IsWholeScreenFile(const std::string& path) {
  const std::string png = ReadFileBytes(path);
  if (png.compare(0, 8, kPngSignature, 8) != 0) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  bool palette_seen = false;
  bool ended = false;
  std::string packed;
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > png.size()) return false;
    const uint32_t length = BigEndian32At(png, at);
    if (length > png.size() - at - 12) return false;
    const std::string type = png.substr(at + 4, 4);
    const std::string body = png.substr(at + 8, length);
    const std::string typed = type + body;
    if (crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()) !=
        BigEndian32At(png, at + 8 + length)) {
      return false;
    }
    if (at == 8) {
      if (type != "IHDR" || length != 13) return false;
      width = BigEndian32At(body, 0);
      height = BigEndian32At(body, 4);
      if (!IsScreenSize(static_cast<int>(width), static_cast<int>(height)) || body[8] != 4 ||
          body[9] != 3 || body[12] != 0) {
        return false;
      }
    } else if (type == "PLTE") {
      palette_seen = length % 3 == 0 && length / 3 <= kRegisterCount;
    } else if (type == "IDAT") {
      packed += body;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!palette_seen) return false;
  const std::size_t row_bytes = (width + 1) / 2;
  std::string rows((row_bytes + 1) * height + 1, '\0');
  uLongf rows_size = rows.size();
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &rows_size,
                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      rows_size != (row_bytes + 1) * height) {
    return false;
  }
  for (std::size_t y = 0; y < height; ++y) {
    if (static_cast<unsigned char>(rows[y * (row_bytes + 1)]) > 4) return false;
  }
  return true;
}

// What the header bytes choose. Byte 0: mode (bits 0-1), info level (bits
// 2-4, modulo 6), key (bits 5-6: ESC, another key, end of input, an escape
// sequence), 640 x 400 (bit 7). Byte 1: palette selection (bits 0-2, modulo
// 7), -f1 (bit 3), zoom (bits 4-5), offset (bits 6-7). Byte 2: -s, -e, -c,
// -v (two bits each). Byte 3: -j, -@ (two bits each), how the arguments are
// written (bits 4-6: as usual, "/" options, capital letters, a faulty
// option, -?, a name to complete, two names, a name too long), bit 7
// unused.
// Byte 4: the palette file (bits 0-1: absent, 48 bytes, short, 60 bytes;
// bits 2-7 the short length). Byte 5: the screen file (bits 0-2: 5 a screen
// of this size, 6 one of the other size, 7 arbitrary bytes, anything else no
// screen file at all; bits 3-7 x 64 + 48 the length of the bytes they are
// drawn from). Byte 6: the failing platform call (bits 0-2: none, an
// allocation, a file read, the BIOS's clear, palette, pixel, scroll or line
// copy) and after how many successful ones (bits 3-7). Byte 7: the AH a
// failing BIOS call returns (0 counts as 1).
// Byte 8, the process around the run (0: as in the first campaigns): the
// console (bits 0-1: captured with the keys supplied; standard input a pipe
// holding the keys and standard output a file; both a pseudo-terminal, the
// keys typed into it; standard input closed and standard output a
// pseudo-terminal), unused (bit 2), MIRUKA_CONVERT=1
// (bit 3), the platform's start-up before the run (bits 4-5: none; with the
// standard descriptors as set; with descriptors 0 to 2 closed; with
// MIRUKA_CONSOLE unset, so that the locale and the terminal decide), and
// MIRUKA_CONSOLE (bits 6-7: sjis, utf8, a wrong word, empty; the locale in
// the unset case: C.UTF-8, a Shift-JIS locale the system may lack, POSIX,
// none). Byte 9: Ctrl-C as SIGINT at key check n - 1 (bits 0-3, 0: none;
// keys supplied), and a file problem (bits 4-7, FileProblem). Byte 10: the
// screen file's place (bits 0-1: MIRUKA_SCREEN; XDG_STATE_HOME; HOME; none of
// them), that place under a file rather than a folder (bit 2), a wrong
// MIRUKA_SCREEN_SIZE (bit 3), Ctrl-Z (SIGTSTP, then SIGCONT) at key check
// n - 1 (bits 4-6, 0: none; keys supplied), and the other special files
// (bit 7): the FIFO problems make a socket in the FIFO's place, the device
// problems a block device in the link's. Byte 11: the modes byte 0 has no
// room for (bits 0-1: as byte 0 says, -m3, -m4, as byte 0 says), and the
// screen file's place of byte 10 taken only when bits 2-3 are 0 (else
// MIRUKA_SCREEN, the screen then kept in memory unless the input brings a
// screen file or a problem with it): a run that writes a real screen file
// costs about three times one that does not (libdeflate, the packing), and
// without this three random inputs in four would; bits 4-7 unused. The run
// takes the kernels the product chooses.
enum class FileProblem : uint8_t {
  kNone,
  kPaletteDirectory,
  kPaletteFifo,        // or a socket (byte 10)
  kJpegFifo,           // or a socket (byte 10)
  kJpegDirectory,
  kJpegUnreadable,     // mode 000, read as an unprivileged user
  kPaletteUnreadable,  // mode 000, read as an unprivileged user
  kFolderReadOnly,     // mode 0555, written as an unprivileged user
  kPaletteLink,        // f.rgb a link to real.rgb
  kPaletteLinkLoop,
  kJpegLinkLoop,
  kPaletteDevice,      // f.rgb a link to /dev/null (or a block device, byte 10)
  kJpegDevice,         // f.jpg a link to /dev/null (or a block device, byte 10)
  kScreenDirectory,    // the screen file's place is a folder
  kScreenLink,         // screen.png a link to screen-real.png
  kAbandonedTemporary, // a killed run's temporary file beside f.rgb and screen.png
};

enum class ConsoleKind : uint8_t { kCaptured, kPipeAndFile, kTerminals, kClosedInputTerminalOutput };

struct ViewerInput {
  std::vector<std::string> args;
  std::string keys;
  bool small_screen = false;
  int palette_kind = 0;
  std::string palette;
  int screen_kind = 0;
  std::string screen_bytes;
  int fault = 0;
  int fault_after = 0;
  uint8_t fault_ah = 1;
  std::string jpeg;
  bool writes_palette = false;
  ConsoleKind console = ConsoleKind::kCaptured;
  bool convert = false;
  int startup = 0;
  int console_word = 0;
  int interrupt_at = 0;
  FileProblem problem = FileProblem::kNone;
  int screen_place = 0;
  bool place_under_file = false;
  bool wrong_screen_size = false;
  int stop_at = 0;
  bool other_special_files = false;
};

void AddChoice(std::vector<std::string>& args, int choice, std::initializer_list<const char*> values) {
  int i = 0;
  for (const char* value : values) {
    if (i++ == choice && value != nullptr) args.emplace_back(value);
  }
}

ViewerInput ViewerRunOfInput(const uint8_t* data, std::size_t size, const Folder& folder) {
  InputReader in(data, size);
  std::array<uint8_t, kViewerHeaderBytes> h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = in.Byte();
  ViewerInput run;
  std::vector<std::string>& a = run.args;
  AddChoice(a, h[0] & 3, {"-m0", "-m1", "-m2", "-m8"});
  static const char* const kLaterModes[] = {nullptr, "-m3", "-m4", nullptr};
  if (const char* mode = kLaterModes[h[11] & 3]) a[0] = mode;
  a.push_back("-i" + std::to_string(((h[0] >> 2) & 7) % 6));
  static const char* const kKeys[] = {"\x1b", "x", "", "\x1b[A"};
  run.keys = kKeys[(h[0] >> 5) & 3];
  run.small_screen = (h[0] & 0x80) != 0;
  const int palette_selection = (h[1] & 7) % 7;
  a.push_back("-p" + std::to_string(palette_selection));
  run.writes_palette = (h[1] & 8) != 0;
  if (run.writes_palette) a.push_back("-f1");
  AddChoice(a, (h[1] >> 4) & 3, {nullptr, "-z2", "-z3", "-z9"});
  AddChoice(a, (h[1] >> 6) & 3, {nullptr, "-o100", "-o-50", "-o30000"});
  AddChoice(a, h[2] & 3, {nullptr, "-s1", "-s2", "-s0"});
  AddChoice(a, (h[2] >> 2) & 3, {nullptr, "-e0", "-e2040", "-e1"});
  AddChoice(a, (h[2] >> 4) & 3, {nullptr, "-c0", "-c1", "-c2"});
  AddChoice(a, (h[2] >> 6) & 3, {nullptr, "-v16", "-v32767", "-v0"});
  AddChoice(a, h[3] & 3, {nullptr, "-j17", "-j32767", "-j100"});
  AddChoice(a, (h[3] >> 2) & 3, {nullptr, "-@7", "-@32767", "-@2"});
  std::string name = folder.File("f.jpg");
  switch ((h[3] >> 4) & 7) {
    case 1:
      for (std::string& arg : a) arg[0] = '/';
      break;
    case 2:
      for (std::string& arg : a) arg[1] = static_cast<char>(std::toupper(arg[1]));
      break;
    case 3: a.push_back("-q1"); break;
    case 4: a.push_back("-?"); break;
    case 5: name = folder.File("f"); break;
    case 6: a.push_back(folder.File("g.jpg")); break;
    case 7: name = folder.File(std::string(130, 'n')); break;
    default: break;
  }
  a.push_back(name);

  run.palette_kind = h[4] & 3;
  const std::size_t palette_lengths[] = {0, 48, static_cast<std::size_t>((h[4] >> 2) % 48), 60};
  run.palette = in.Bytes(palette_lengths[run.palette_kind]);
  run.screen_kind = (h[5] & 7) < 5 ? 0 : (h[5] & 7) - 4;
  run.screen_bytes = in.Bytes(run.screen_kind == 0 ? 0 : std::size_t{64} * (h[5] >> 3) + 48);
  run.fault = h[6] & 7;
  run.fault_after = h[6] >> 3;
  run.fault_ah = h[7] == 0 ? 1 : h[7];
  run.console = static_cast<ConsoleKind>(h[8] & 3);
  run.convert = (h[8] & 8) != 0;
  run.startup = (h[8] >> 4) & 3;
  run.console_word = h[8] >> 6;
  run.interrupt_at = h[9] & 15;
  run.problem = static_cast<FileProblem>(h[9] >> 4);
  run.screen_place = (h[11] & 0x0C) == 0 ? h[10] & 3 : 0;
  run.place_under_file = (h[10] & 4) != 0;
  run.wrong_screen_size = (h[10] & 8) != 0;
  run.stop_at = (h[10] >> 4) & 7;
  run.other_special_files = (h[10] & 0x80) != 0;
  run.jpeg = in.Rest();
  return run;
}

void MakeFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0644) != 0) Violated("cannot make a FIFO");
}

void MakeLink(const std::string& target, const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
  if (symlink(target.c_str(), path.c_str()) != 0) Violated("cannot make a link");
}

// A socket bound at `path` and closed: its name stays.
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) Violated("a socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  if (!bound) Violated("cannot make a socket");
}

// A block device no driver answers (0, 0), where the system lets one be
// made; else a socket, the other kind that open refuses.
void MakeBlockDevice(const std::string& path) {
  if (mknod(path.c_str(), S_IFBLK | 0644, makedev(0, 0)) != 0) MakeSocket(path);
}

void LinkToNullDevice(const std::string& path) { MakeLink("/dev/null", path); }

// In place of `path`: what `usual` makes, or what `other` makes for the
// other special files.
void MakeSpecialFile(const ViewerInput& run, const std::string& path, void (*usual)(const std::string&),
                     void (*other)(const std::string&)) {
  std::error_code ignored;
  fs::remove(path, ignored);
  (run.other_special_files ? other : usual)(path);
}

// A temporary file of a replacement of `target` that a killed run left:
// no lock, older than a writer could be.
void LeaveAbandonedTemporary(const Folder& folder, const std::string& target) {
  const std::string path = folder.File("." + target + ".miruka-Ab12Cd");
  WriteFileBytes(path, "left by a killed run");
  const timespec old[2] = {{1, 0}, {1, 0}};
  utimensat(AT_FDCWD, path.c_str(), old, 0);
}

void PrepareFiles(const ViewerInput& run, const Folder& folder) {
  WriteFileBytes(folder.File("f.jpg"), run.jpeg);
  if (run.palette_kind != 0) WriteFileBytes(folder.File("f.rgb"), run.palette);
  const bool small = run.small_screen;
  switch (run.screen_kind) {
    case 1:
    case 2: {
      const bool other = run.screen_kind == 2;
      const bool screen_small = small != other;
      WriteFileBytes(folder.File("screen.png"),
                     ScreenFileOfBytes(screen_small ? 640 : 1120, screen_small ? 400 : 750, run.screen_bytes));
      break;
    }
    case 3: WriteFileBytes(folder.File("screen.png"), run.screen_bytes); break;
    default: break;
  }
  std::error_code ignored;
  switch (run.problem) {
    case FileProblem::kNone: break;
    case FileProblem::kPaletteDirectory:
      fs::remove(folder.File("f.rgb"), ignored);
      fs::create_directory(folder.File("f.rgb"), ignored);
      break;
    case FileProblem::kPaletteFifo: MakeSpecialFile(run, folder.File("f.rgb"), MakeFifo, MakeSocket); break;
    case FileProblem::kJpegFifo: MakeSpecialFile(run, folder.File("f.jpg"), MakeFifo, MakeSocket); break;
    case FileProblem::kJpegDirectory:
      fs::remove(folder.File("f.jpg"), ignored);
      fs::create_directory(folder.File("f.jpg"), ignored);
      break;
    case FileProblem::kJpegUnreadable: break;  // its mode is set for the run
    case FileProblem::kPaletteUnreadable:
      if (run.palette_kind == 0) WriteFileBytes(folder.File("f.rgb"), std::string(48, '\x07'));
      break;
    case FileProblem::kFolderReadOnly: break;  // the folder's mode is set for the run
    case FileProblem::kPaletteLink:
      if (run.palette_kind != 0) fs::rename(folder.File("f.rgb"), folder.File("real.rgb"), ignored);
      MakeLink("real.rgb", folder.File("f.rgb"));
      break;
    case FileProblem::kPaletteLinkLoop: MakeLink("f.rgb", folder.File("f.rgb")); break;
    case FileProblem::kJpegLinkLoop: MakeLink("f.jpg", folder.File("f.jpg")); break;
    case FileProblem::kPaletteDevice:
      MakeSpecialFile(run, folder.File("f.rgb"), LinkToNullDevice, MakeBlockDevice);
      break;
    case FileProblem::kJpegDevice:
      MakeSpecialFile(run, folder.File("f.jpg"), LinkToNullDevice, MakeBlockDevice);
      break;
    case FileProblem::kScreenDirectory:
      fs::remove(folder.File("screen.png"), ignored);
      fs::create_directory(folder.File("screen.png"), ignored);
      break;
    case FileProblem::kScreenLink:
      if (run.screen_kind != 0) fs::rename(folder.File("screen.png"), folder.File("screen-real.png"), ignored);
      MakeLink("screen-real.png", folder.File("screen.png"));
      break;
    case FileProblem::kAbandonedTemporary:
      LeaveAbandonedTemporary(folder, "f.rgb");
      LeaveAbandonedTemporary(folder, "screen.png");
      break;
  }
}

// The files of the run read, and the folder written, as an unprivileged
// user (the fuzzer may run as root, whom no mode keeps out): for the
// problems that need a permission refused. The modes are set after the
// folder's snapshot and put back before the next; all is undone at the end.
class UnprivilegedFiles {
 public:
  UnprivilegedFiles(const ViewerInput& run, const Folder& folder) : folder_(folder) {
    switch (run.problem) {
      case FileProblem::kJpegUnreadable: locked_ = "f.jpg"; break;
      case FileProblem::kPaletteUnreadable: locked_ = "f.rgb"; break;
      case FileProblem::kFolderReadOnly: break;
      default: return;
    }
    active_ = true;
    if (!locked_.empty()) chmod(folder_.File(locked_).c_str(), 0);
    chmod(folder_.path.c_str(), locked_.empty() ? 0555 : 0777);
    if (geteuid() == 0) {
      setfsgid(kNobody);
      setfsuid(kNobody);
    }
  }
  ~UnprivilegedFiles() {
    if (!active_) return;
    if (geteuid() == 0) {
      setfsuid(0);
      setfsgid(0);
    }
    chmod(folder_.path.c_str(), 0700);
    if (!locked_.empty()) chmod(folder_.File(locked_).c_str(), 0644);
  }
  UnprivilegedFiles(const UnprivilegedFiles&) = delete;
  UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  const Folder& folder_;
  std::string locked_;
  bool active_ = false;
};

void ApplyFault(const ViewerInput& run) {
  static const uint8_t kBiosFunctions[] = {fmr_bios::kClearScreen, fmr_bios::kSetPalette,
                                           fmr_bios::kDrawPixels, fmr_bios::kScrollUp,
                                           fmr_bios::kCopyLines};
  switch (run.fault) {
    case 0: return;
    case 1: FailAllocationAfter(run.fault_after % 4); return;
    case 2: FailFileReadAfter(run.fault_after); return;
    default:
      FailNextBiosCall(fmr_bios::kGraphicsInterrupt, kBiosFunctions[run.fault - 3], run.fault_ah,
                       static_cast<uint16_t>(run.fault_after), 0);
      return;
  }
}

// A screen file that could not be read kept aside: screen.png.unreadable,
// -2, ..., holding exactly the bytes the screen file had.
bool IsKeptAsideScreenFile(const std::string& name, const std::string& bytes,
                           const std::map<std::string, std::string>& before) {
  auto old = before.find("screen.png");
  return name.rfind("screen.png.unreadable", 0) == 0 && old != before.end() && old->second == bytes;
}

bool IsScreenFileName(const std::string& name) { return name == "screen.png" || name == "screen-real.png"; }
bool IsPaletteFileName(const std::string& name) { return name == "f.rgb" || name == "real.rgb"; }
bool IsAbandonedTemporary(const std::string& name) { return name.find(".miruka-Ab12Cd") != std::string::npos; }

// What may have changed in the folder: the screen file, whole (an unreadable
// one kept aside first); the palette file on -f1, 48 bytes; nothing else, and
// nothing new but those. (The file a link names is changed in its place.) A
// killed run's temporary file may go.
void CheckFolder(const std::map<std::string, std::string>& before,
                 const std::map<std::string, std::string>& after, const Folder& folder,
                 bool palette_may_change) {
  bool kept_aside = false;
  for (const auto& [name, bytes] : after) {
    auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    if (IsKeptAsideScreenFile(name, bytes, before)) {
      kept_aside = true;
      continue;
    }
    if (name == "state" && old == before.end()) continue;  // the screen file's folder (byte 10)
    if (IsScreenFileName(name)) {
      if (!IsWholeScreenFile(folder.File(name))) Violated("a screen file that is not whole");
      continue;
    }
    if (IsPaletteFileName(name) && palette_may_change) {
      if (bytes.size() != 48) Violated("a palette file of " + std::to_string(bytes.size()) + " bytes");
      continue;
    }
    Violated("the file " + name + (old == before.end() ? " appeared" : " changed"));
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0 && !(name == "screen.png" && kept_aside) && !IsAbandonedTemporary(name)) {
      Violated("the file " + name + " disappeared");
    }
  }
}

void CheckExitCode(int code) {
  if (code < 0 || code > 4) Violated("exit code " + std::to_string(code));
}

// argv = {"miruka", args...}, kept alive for the run.
struct Arguments {
  explicit Arguments(const std::vector<std::string>& args) {
    storage.push_back("miruka");
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage.size()); }
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

// Descriptors 0 to 2 as the harness had them, put back at the end (when
// the run may change them: `needed`).
class SavedStandardDescriptors {
 public:
  explicit SavedStandardDescriptors(bool needed) : released_(!needed) {
    if (!needed) return;
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  }
  ~SavedStandardDescriptors() { Release(); }
  void Restore(int fd) {
    if (saved_[fd] >= 0) {
      dup2(saved_[fd], fd);
    } else {
      close(fd);
    }
  }
  void Release() {
    if (released_) return;
    released_ = true;
    for (int fd = 0; fd < 3; ++fd) {
      Restore(fd);
      if (saved_[fd] >= 0) close(saved_[fd]);
      saved_[fd] = -1;
    }
  }
  SavedStandardDescriptors(const SavedStandardDescriptors&) = delete;
  SavedStandardDescriptors& operator=(const SavedStandardDescriptors&) = delete;

 private:
  int saved_[3] = {-1, -1, -1};
  bool released_;
};

// The console of a run that is not captured: standard input and output as
// ConsoleKind says, what the run writes collected in output(). A
// pseudo-terminal's input side is hung up once the run has read every key
// typed into it, so that a key read after them sees the end of input
// rather than waiting; its output side is read while the run lasts.
class RealConsole {
 public:
  RealConsole(ConsoleKind kind, const std::string& keys) : kind_(kind) {
    switch (kind) {
      case ConsoleKind::kCaptured: return;
      case ConsoleKind::kPipeAndFile: {
        int input[2];
        if (pipe(input) != 0) Violated("no pipe for the keys");
        if (!WriteAll(input[1], keys.data(), keys.size())) {
          Violated("cannot write the keys");
        }
        close(input[1]);
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        output_file_ = memfd_create("miruka-fuzz-output", MFD_CLOEXEC);
        if (output_file_ < 0) Violated("no file for the output");
        dup2(output_file_, STDOUT_FILENO);
        return;
      }
      case ConsoleKind::kTerminals:
        OpenTerminal(input_master_, input_slave_);
        TypeKeys(keys);
        dup2(input_slave_, STDIN_FILENO);
        break;
      case ConsoleKind::kClosedInputTerminalOutput: break;
    }
    OpenTerminal(output_master_, output_slave_);
    fcntl(output_master_, F_SETFL, O_NONBLOCK);
    dup2(output_slave_, STDOUT_FILENO);
    if (pipe2(wake_, O_CLOEXEC) != 0) Violated("no pipe to end the console");
    // Closed only now, so that no descriptor opened above takes number 0.
    if (kind == ConsoleKind::kClosedInputTerminalOutput) close(STDIN_FILENO);
    try {
      reader_ = std::thread([this] { Serve(); });
    } catch (const std::system_error& error) {
      Violated(std::string("no thread to read the console: ") + error.what());
    }
  }

  ~RealConsole() { Finish(); }
  RealConsole(const RealConsole&) = delete;
  RealConsole& operator=(const RealConsole&) = delete;

  // Ends the console (the harness's descriptors are put back by the
  // caller) and gives what the run wrote.
  std::string Finish() {
    if (finished_) return output_;
    finished_ = true;
    if (kind_ == ConsoleKind::kPipeAndFile) {
      const off_t size = lseek(output_file_, 0, SEEK_END);
      output_.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
      if (size > 0 && pread(output_file_, output_.data(), output_.size(), 0) != size) output_.clear();
      close(output_file_);
    }
    if (reader_.joinable()) {
      const char stop = 0;
      if (!WriteAll(wake_[1], &stop, 1)) Violated("cannot end the console");
      reader_.join();
    }
    for (int fd : {input_master_, input_slave_, output_master_, output_slave_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
    input_master_ = input_slave_ = output_master_ = output_slave_ = wake_[0] = wake_[1] = -1;
    return output_;
  }

 private:
  static void OpenTerminal(int& master, int& slave) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Violated("no pseudo-terminal");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }

  // The keys typed, and waited for until the terminal holds them all for
  // reading (non-canonical, so that each byte counts as it comes).
  void TypeKeys(const std::string& keys) {
    termios modes{};
    tcgetattr(input_slave_, &modes);
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    while (tcsetattr(input_slave_, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
    // Written again after a signal cuts the write short (WriteAll):
    // libFuzzer's timer (SIGALRM, without SA_RESTART) now and then interrupts
    // a write to a pseudo-terminal, which then fails with EINTR.
    if (!WriteAll(input_master_, keys.data(), keys.size())) {
      Violated("cannot type the keys");
    }
    for (int waited = 0; waited < 1000 && Unread() < static_cast<int>(keys.size()); ++waited) usleep(50);
  }

  int Unread() const {
    int count = 0;
    return ioctl(input_slave_, FIONREAD, &count) == 0 ? count : 0;
  }

  // Reads the output side until told to stop (a byte on the wake pipe),
  // and hangs up the input side once every key typed is read: the run's
  // next key read sees the end at once.
  void Serve() {
    for (;;) {
      if (input_master_ >= 0 && Unread() == 0) {
        close(input_master_);
        input_master_ = -1;
      }
      pollfd requests[2] = {{output_master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(requests, 2, input_master_ >= 0 ? 1 : -1);
      char bytes[4096];
      ssize_t got;
      while ((got = read(output_master_, bytes, sizeof bytes)) > 0) {
        output_.append(bytes, static_cast<std::size_t>(got));
      }
      if (requests[1].revents != 0) return;
    }
  }

  ConsoleKind kind_;
  bool finished_ = false;
  int input_master_ = -1;
  int input_slave_ = -1;
  int output_master_ = -1;
  int output_slave_ = -1;
  int output_file_ = -1;
  int wake_[2] = {-1, -1};
  std::string output_;
  std::thread reader_;
};

// The environment of the platform's start-up for this run, put back after.
class StartupEnvironment {
 public:
  StartupEnvironment(const ViewerInput& run, const Folder& folder)
      : screen_place_(run.screen_place), screen_(folder.File("screen.png")) {
    if (const char* home = std::getenv("HOME")) home_ = home;
    static const char* const kWords[] = {"sjis", "utf8", "euc", ""};
    static const char* const kLocales[] = {"C.UTF-8", "ja_JP.SJIS", "POSIX", nullptr};
    if (run.startup == 3) {
      unsetenv("MIRUKA_CONSOLE");
      if (kLocales[run.console_word] != nullptr) setenv("LC_ALL", kLocales[run.console_word], 1);
    } else {
      setenv("MIRUKA_CONSOLE", kWords[run.console_word], 1);
    }
    if (run.convert) setenv("MIRUKA_CONVERT", "1", 1);
    if (run.screen_place != 0) {
      unsetenv("MIRUKA_SCREEN");
      const std::string place = run.place_under_file ? folder.File("f.jpg") : folder.File("state");
      if (run.screen_place == 1) setenv("XDG_STATE_HOME", place.c_str(), 1);
      if (run.screen_place == 2) setenv("HOME", place.c_str(), 1);
      if (run.screen_place == 3) setenv("XDG_STATE_HOME", "relative", 1);
      if (run.screen_place != 2) {
        home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        unsetenv("HOME");
      }
    }
  }
  ~StartupEnvironment() {
    setenv("MIRUKA_CONSOLE", "sjis", 1);
    unsetenv("LC_ALL");
    unsetenv("MIRUKA_CONVERT");
    if (screen_place_ != 0) {
      setenv("MIRUKA_SCREEN", screen_.c_str(), 1);
      unsetenv("XDG_STATE_HOME");
      if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
    }
  }
  StartupEnvironment(const StartupEnvironment&) = delete;
  StartupEnvironment& operator=(const StartupEnvironment&) = delete;

 private:
  int screen_place_;
  std::string screen_;
  std::string home_;
};

// The platform's start-up, as main runs it, with descriptors 0 to 2 closed
// first when the input says so (the start-up opens them on /dev/null; the
// harness's standard error comes back at once, before the run).
void StartUp(const ViewerInput& run, SavedStandardDescriptors& saved) {
  if (run.startup == 0) return;
  if (run.startup == 2) {
    for (int fd = 0; fd < 3; ++fd) close(fd);
  }
  StartPlatform();
  saved.Restore(STDERR_FILENO);
}

// Valid UTF-8 but for a sequence the end of the output cut (a pseudo-
// terminal's last bytes may still be on their way).
bool IsUtf8UpToItsEnd(const std::string& text);

// Ends the run as main does, so that the screen file is saved. Without a
// screen file of the input's, the emulated screen lives in memory only, so
// that most runs cost no PNG. The platform is reset first, as a new process
// finds it. What the run printed goes to *output when given.
int RunWholeViewer(Arguments& arguments, const std::string& keys, const ViewerInput* input,
                   std::string* output = nullptr) {
  const ConsoleKind console = input != nullptr ? input->console : ConsoleKind::kCaptured;
  RunDeadline deadline("the in-process viewer run of a fuzz input");
  ResetPlatform();
  std::string captured;
  if (console == ConsoleKind::kCaptured) {
    CaptureConsole(&captured);
    SupplyKeys(&keys, false);
  }
  CaptureExit(true);
  int exit_code = -1;
  std::string written;
  {
    SavedStandardDescriptors saved(console != ConsoleKind::kCaptured || (input != nullptr && input->startup != 0));
    RealConsole real(console, keys);
    try {
      if (input != nullptr) {
        KeepScreenInMemory(input->screen_kind == 0 && input->problem != FileProblem::kScreenDirectory &&
                           input->problem != FileProblem::kScreenLink && input->screen_place == 0);
        ApplyFault(*input);
        StartUp(*input, saved);
        // Armed after the start-up, whose guard may have become SIGINT's
        // handler: only the viewer's own handler counts as a Ctrl-C taken.
        if (input->interrupt_at != 0) RaiseInterruptSignalAtKeyCheck(input->interrupt_at - 1);
        if (input->stop_at != 0) StopProcessAtKeyCheck(input->stop_at - 1);
      }
      ExitProcess(ToInt(RunViewer(arguments.argc(), arguments.argv.data())));
    } catch (const ProcessExitRequest& exit) {
      exit_code = exit.exit_code;
    }
    saved.Release();
    written = real.Finish();
  }
  CaptureConsole(nullptr);
  CaptureExit(false);
  SupplyKeys(nullptr, false);
  if (input != nullptr && input->startup != 0 && input->startup != 3 && input->console_word == 1 &&
      console != ConsoleKind::kCaptured && !IsUtf8UpToItsEnd(written)) {
    Violated("the console wrote invalid UTF-8 in its UTF-8 mode");
  }
  if (output != nullptr) *output = console == ConsoleKind::kCaptured ? captured : written;
  return exit_code;
}

}  // namespace

int RunViewerOnInput(const uint8_t* data, std::size_t size) {
  const Folder& folder = RunFolder();
  SetUpEnvironment(folder);
  folder.Clear();
  const ViewerInput run = ViewerRunOfInput(data, size, folder);
  setenv("MIRUKA_SCREEN_SIZE", run.small_screen ? "640x400" : run.wrong_screen_size ? "800x600" : "", 1);
  PrepareFiles(run, folder);
  const auto before = Snapshot(folder.path);
  Arguments arguments(run.args);
  int code;
  {
    StartupEnvironment environment(run, folder);
    UnprivilegedFiles unprivileged(run, folder);
    code = RunWholeViewer(arguments, run.keys, &run);
  }
  CheckExitCode(code);
  CheckFolder(before, Snapshot(folder.path), folder, run.writes_palette);
  folder.Clear();
  return code;
}

namespace {

// What a run leaves that its kernels could change: the exit code, what it
// printed, the screen (size, pixels, registers, console mode) and the files
// of the folder.
struct KernelRunResult {
  int exit_code = -1;
  std::string output;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<std::array<uint8_t, 3>, kRegisterCount> registers{};
  uint8_t console_mode = 0;
  std::map<std::string, std::string> files;
};

std::string DifferenceOf(const KernelRunResult& a, const KernelRunResult& b) {
  if (a.exit_code != b.exit_code) {
    return "exit code " + std::to_string(a.exit_code) + " against " + std::to_string(b.exit_code);
  }
  if (a.output != b.output) return "what the run printed";
  if (a.width != b.width || a.height != b.height) return "the screen's size";
  if (a.pixels != b.pixels) return "the screen's pixels";
  if (a.registers != b.registers) return "the palette registers";
  if (a.console_mode != b.console_mode) return "the console mode";
  if (a.files != b.files) return "the files the run left";
  return "";
}

KernelRunResult RunWithKernels(const char* word, const ViewerInput& run, const Folder& folder) {
  folder.Clear();
  PrepareFiles(run, folder);
  Arguments arguments(run.args);
  KernelRunResult result;
  PutKernelChoiceInForce(KernelChoiceNamed(word));
  {
    StartupEnvironment environment(run, folder);
    result.exit_code = RunWholeViewer(arguments, run.keys, &run, &result.output);
  }
  const EmulatedScreen& screen = TheScreen();
  result.width = screen.width;
  result.height = screen.height;
  result.pixels = screen.pixels;
  for (int i = 0; i < kRegisterCount; ++i) {
    std::copy(std::begin(screen.registers[i]), std::end(screen.registers[i]),
              result.registers[i].begin());
  }
  result.console_mode = screen.console_mode;
  result.files = Snapshot(folder.path);
  return result;
}

}  // namespace

int RunKernelSetsOnInput(const uint8_t* data, std::size_t size) {
  const Folder& folder = RunFolder();
  SetUpEnvironment(folder);
  ChooseKernelsAtStartUp();  // once: the later choices below stay in force
  ViewerInput run = ViewerRunOfInput(data, size, folder);
  // The process around the run is the harness's own: the viewer target
  // covers it, and the kernels cannot change it.
  run.console = ConsoleKind::kCaptured;
  run.startup = 0;
  run.console_word = 0;
  run.interrupt_at = 0;
  run.stop_at = 0;
  run.problem = FileProblem::kNone;
  run.screen_kind = 0;
  run.screen_place = 0;
  run.wrong_screen_size = false;
  setenv("MIRUKA_SCREEN_SIZE", run.small_screen ? "640x400" : "", 1);
  std::vector<std::string> words = {"reference"};
  for (const VectorTargetWord& named : RunnableVectorTargetWords()) words.emplace_back(named.word);
  const KernelRunResult reference = RunWithKernels(words[0].c_str(), run, folder);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const KernelRunResult result = RunWithKernels(words[i].c_str(), run, folder);
    const std::string difference = DifferenceOf(reference, result);
    if (!difference.empty()) {
      Violated("the kernels " + words[i] + " and reference differ: " + difference);
    }
  }
  PutKernelChoiceInForce(KernelChoiceNamed(std::getenv("MIRUKA_KERNELS")));
  folder.Clear();
  CheckExitCode(reference.exit_code);
  return reference.exit_code;
}

int RunCommandLineOnInput(const uint8_t* data, std::size_t size) {
  const Folder& folder = RunFolder();
  SetUpEnvironment(folder);
  folder.Clear();
  setenv("MIRUKA_SCREEN_SIZE", "", 1);
  static const std::string jpeg = Cjpeg(SyntheticPhoto(24, 16, 3), {"-quality", "50"});
  WriteFileBytes(folder.File("a.jpg"), jpeg);
  WriteFileBytes(folder.File("a.rgb"), std::string(48, '\x05'));
  std::vector<std::string> args;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  for (std::string line; args.size() < 16 && std::getline(lines, line);) {
    args.push_back(line.substr(0, 300));
  }
  const auto before = Snapshot(folder.path);
  const fs::path back = fs::current_path();
  fs::current_path(folder.path);
  Arguments arguments(args);
  // Standard input holds a.jpg, for a picture named "-".
  SavedStandardDescriptors saved(true);
  const int picture = open(folder.File("a.jpg").c_str(), O_RDONLY | O_CLOEXEC);
  if (picture < 0 || dup2(picture, STDIN_FILENO) < 0) Violated("cannot give a.jpg on standard input");
  close(picture);
  const int code = RunWholeViewer(arguments, "", nullptr);
  saved.Release();
  fs::current_path(back);
  CheckExitCode(code);
  const auto after = Snapshot(folder.path);
  for (const auto& [name, bytes] : after) {
    auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    if (name == "screen.png" && IsWholeScreenFile(folder.File(name))) continue;
    const bool palette = name.size() > 4 && name.compare(name.size() - 4, 4, ".rgb") == 0;
    if (palette && bytes.size() == 48) continue;
    Violated("the file " + name + " changed or appeared");
  }
  folder.Clear();
  return code;
}

namespace {

bool IsValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t follow = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
    } else if (c >= 0x80) {
      return false;
    }
    if (i + follow >= text.size() && follow > 0) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += follow + 1;
  }
  return true;
}

}  // namespace

namespace {

bool IsUtf8UpToItsEnd(const std::string& text) {
  if (IsValidUtf8(text)) return true;
  // A sequence cut by the end: at most three bytes from its lead byte on.
  for (std::size_t cut = 1; cut <= 3 && cut <= text.size(); ++cut) {
    const auto lead = static_cast<unsigned char>(text[text.size() - cut]);
    if (lead >= 0xC2 && lead <= 0xF4) return IsValidUtf8(text.substr(0, text.size() - cut));
  }
  return false;
}

}  // namespace

void RunConsoleConversionOnInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  // The converters are kept from one input to the next, as the console keeps
  // its one from one text to the next: after Finish a converter starts
  // afresh (the system's converter of CP932 holds no state of its own), and
  // making one (iconv_open) cost most of an input's time.
  static ShiftJisToUtf8 whole_converter;
  static ShiftJisToUtf8 piece_converter;
  if (!whole_converter.ready() || !piece_converter.ready()) return;
  std::string whole;
  whole_converter.Convert(text, length, &whole);
  whole_converter.Finish(&whole);
  std::string pieces;
  uint32_t state = data[0] * 2654435761u + 1;
  for (std::size_t at = 0; at < length;) {
    state = state * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % 7, length - at);
    piece_converter.Convert(text + at, piece, &pieces);
    at += piece;
  }
  piece_converter.Finish(&pieces);
  if (pieces != whole) Violated("the console's pieces differ from the whole");
  if (!IsValidUtf8(whole)) Violated("the console wrote invalid UTF-8");
}

void RunScreenFileOnInput(const uint8_t* data, std::size_t size) {
  const Folder& folder = RunFolder();
  const std::string path = folder.File("loaded.png");
  WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [width, height] : {std::pair{1120, 750}, std::pair{640, 400}}) {
    EmulatedScreen screen = ScreenOfBytes(width, height, "\x03\x07");
    const EmulatedScreen before = screen;
    if (!ReadScreenFile(path, screen)) {
      if (screen.pixels != before.pixels) Violated("a rejected screen file changed the screen");
      continue;
    }
    if (!IsScreenSize(screen.width, screen.height) || screen.width != width) {
      Violated("a screen of another size was accepted");
    }
    for (uint8_t pixel : screen.pixels) {
      if (pixel > 15) Violated("a pixel index above 15");
    }
    for (const auto& reg : screen.registers) {
      if (reg[0] > 15 || reg[1] > 15 || reg[2] > 15) Violated("a register above 15");
    }
  }
  std::remove(path.c_str());
}

void RunConversionOnInput(const uint8_t* data, std::size_t size) {
  constexpr uint64_t kFuzzMemoryLimit = uint64_t{4} << 20;
  if (size == 0) return;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return;
  Conversion conversion = ConvertToSequential(file, kFuzzMemoryLimit);
  std::fclose(file);
  if (conversion.end == ConversionEnd::kConverted) {
    std::FILE* converted = fmemopen(conversion.bytes.data(), conversion.bytes.size(), "rb");
    if (converted == nullptr) Violated("cannot read the converted stream");
    FirstFrame frame = ReadFirstFrame(converted);
    std::fclose(converted);
    if (!frame.found || (frame.sof_code != 0xC0 && frame.sof_code != 0xC1)) {
      Violated("a converted stream that is not a sequential Huffman file");
    }
  } else if (conversion.end != ConversionEnd::kNotNeeded && conversion.reason.empty()) {
    Violated("a conversion that failed without a reason");
  }
}

void RunBiosCallsOnInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kBiosCallBytes = 13 + 32;
  static const uint8_t kInterrupts[] = {fmr_bios::kGraphicsInterrupt, fmr_bios::kConsoleInterrupt,
                                        fmr_bios::kSystemQueryInterrupt, 0x21};
  std::string captured;
  RunCaptured(
      [&] {
        KeepScreenInMemory(true);
        InputReader in(data, size);
        std::array<uint8_t, 256> segment{};
        for (std::size_t call = 0; call < 64 && call * kBiosCallBytes + 13 <= size; ++call) {
          const uint8_t number = kInterrupts[in.Byte() & 3];
          Registers regs{};
          regs.ax = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
          for (uint16_t* reg : {&regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di}) {
            *reg = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
          }
          regs.di = static_cast<uint16_t>(regs.di % segment.size());
          const std::string fill = in.Bytes(32);
          std::copy(fill.begin(), fill.end(), segment.begin() + std::min<std::size_t>(regs.di, segment.size() - 32));
          Registers out{};
          SoftwareInterrupt(number, regs, out, segment.data(), segment.size());
        }
        const EmulatedScreen& screen = TheScreen();
        if (!IsScreenSize(screen.width, screen.height) ||
            screen.pixels.size() != static_cast<std::size_t>(screen.width) * screen.height) {
          Violated("the BIOS left a screen of another size");
        }
        for (uint8_t pixel : screen.pixels) {
          if (pixel > 15) Violated("the BIOS left a pixel index above 15");
        }
        for (const auto& reg : screen.registers) {
          if (reg[0] > 15 || reg[1] > 15 || reg[2] > 15) Violated("the BIOS left a register above 15");
        }
      },
      "");
}
