#include "fuzz_inputs.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cjpeg.h"
#include "common/exit_code.h"
#include "driver/run.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/fmr_bios_abi.h"
#include "platform/machine/screen_file.h"
#include "platform/os/console_encoding.h"
#include "platform/os/process.h"
#include "platform/testing/platform_control.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Violated(const std::string& what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what.c_str());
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
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : std::string("<not a file>");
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

// A screen of the given size drawn from the input's bytes.
EmulatedScreen ScreenOfBytes(int width, int height, const std::string& bytes) {
  EmulatedScreen screen{};
  screen.width = width;
  screen.height = height;
  screen.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (std::size_t i = 0; i < screen.pixels.size() && !bytes.empty(); ++i) {
    screen.pixels[i] = static_cast<uint8_t>(bytes[(i / 97) % bytes.size()] & 15);
  }
  for (int i = 0; i < kRegisterCount; ++i) {
    for (int gun = 0; gun < 3; ++gun) {
      const std::size_t at = static_cast<std::size_t>(i * 3 + gun);
      screen.registers[i][gun] = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[at % bytes.size()] & 15);
    }
  }
  return screen;
}

// A screen file the viewer could have written: one of either size.
bool IsWholeScreenFile(const std::string& path) {
  for (const auto& [width, height] : {std::pair{1120, 750}, std::pair{640, 400}}) {
    EmulatedScreen screen = ScreenOfBytes(width, height, "");
    if (ReadScreenFile(path, screen)) return true;
  }
  return false;
}

// What the header bytes choose. Byte 0: mode (bits 0-1), info level (bits
// 2-4, modulo 6), key (bits 5-6: ESC, another key, end of input, an escape
// sequence), 640 x 400 (bit 7). Byte 1: palette selection (bits 0-2, modulo
// 7), -f1 (bit 3), zoom (bits 4-5), offset (bits 6-7). Byte 2: -s, -e, -c,
// -v (two bits each). Byte 3: -j, -@ (two bits each), how the arguments are
// written (bits 4-6: as usual, "/" options, capital letters, a faulty
// option, -?, a name to complete, two names, a name too long), bit 7 unused.
// Byte 4: the palette file (bits 0-1: absent, 48 bytes, short, 60 bytes;
// bits 2-7 the short length). Byte 5: the screen file (bits 0-2: 5 a screen
// of this size, 6 one of the other size, 7 arbitrary bytes, anything else no
// screen file at all; bits 3-7 x 64 + 48 the length of the bytes they are
// drawn from). Byte 6: the failing platform call (bits 0-2: none, an
// allocation, a file read, the BIOS's clear, palette, pixel, scroll or line
// copy) and after how many successful ones (bits 3-7). Byte 7: the AH a
// failing BIOS call returns (0 counts as 1).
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
  run.jpeg = in.Rest();
  return run;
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
      EmulatedScreen screen =
          ScreenOfBytes(screen_small ? 640 : 1120, screen_small ? 400 : 750, run.screen_bytes);
      if (!WriteScreenFile(folder.File("screen.png"), screen)) Violated("cannot prepare a screen");
      break;
    }
    case 3: WriteFileBytes(folder.File("screen.png"), run.screen_bytes); break;
    default: break;
  }
}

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

// What may have changed in the folder: the screen file, whole (an unreadable
// one kept aside first); the palette file on -f1, 48 bytes; nothing else, and
// nothing new but those.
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
    if (name == "screen.png") {
      if (!IsWholeScreenFile(folder.File(name))) Violated("a screen file that is not whole");
      continue;
    }
    if (name == "f.rgb" && palette_may_change) {
      if (bytes.size() != 48) Violated("a palette file of " + std::to_string(bytes.size()) + " bytes");
      continue;
    }
    Violated("the file " + name + (old == before.end() ? " appeared" : " changed"));
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0 && !(name == "screen.png" && kept_aside)) {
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

// Ends the run as main does, so that the screen file is saved. Without a
// screen file of the input's, the emulated screen lives in memory only, so
// that most runs cost no PNG.
int RunWholeViewer(Arguments& arguments, const std::string& keys, const ViewerInput* faults) {
  ViewerRun run = RunCaptured(
      [&] {
        if (faults != nullptr) {
          KeepScreenInMemory(faults->screen_kind == 0);
          ApplyFault(*faults);
        }
        ExitProcess(ToInt(RunViewer(arguments.argc(), arguments.argv.data())));
      },
      keys);
  return run.exit_code;
}

}  // namespace

int RunViewerOnInput(const uint8_t* data, std::size_t size) {
  const Folder& folder = RunFolder();
  SetUpEnvironment(folder);
  folder.Clear();
  const ViewerInput run = ViewerRunOfInput(data, size, folder);
  setenv("MIRUKA_SCREEN_SIZE", run.small_screen ? "640x400" : "", 1);
  PrepareFiles(run, folder);
  const auto before = Snapshot(folder.path);
  Arguments arguments(run.args);
  const int code = RunWholeViewer(arguments, run.keys, &run);
  CheckExitCode(code);
  CheckFolder(before, Snapshot(folder.path), folder, run.writes_palette);
  folder.Clear();
  return code;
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
  const int code = RunWholeViewer(arguments, "", nullptr);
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

void RunConsoleConversionOnInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  std::string whole;
  {
    ShiftJisToUtf8 converter;
    if (!converter.ready()) return;
    converter.Convert(text, length, &whole);
    converter.Finish(&whole);
  }
  std::string pieces;
  {
    ShiftJisToUtf8 converter;
    uint32_t state = data[0] * 2654435761u + 1;
    for (std::size_t at = 0; at < length;) {
      state = state * 1103515245u + 12345u;
      const std::size_t piece = std::min<std::size_t>(1 + (state >> 16) % 7, length - at);
      converter.Convert(text + at, piece, &pieces);
      at += piece;
    }
    converter.Finish(&pieces);
  }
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
