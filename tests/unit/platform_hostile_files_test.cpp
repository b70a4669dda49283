// The screen file and the palette file among files that are not theirs:
// what is at the screen file's place decides whether it is replaced, kept
// aside or left alone; nothing that is not a regular file is waited on;
// links are followed; new files get 0644 less the umask; the temporary
// files of killed runs go. And the console's choice of UTF-8 from a
// locale's name when that locale is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/screen_size.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/screen_file.h"
#include "platform/os/console_encoding.h"
#include "platform/os/file_replacement.h"
#include "screen_png.h"
#include "stderr_capture.h"

namespace {

namespace fs = std::filesystem;

// The umask for the life of the object.
class ScopedUmask {
 public:
  // `umask` returns the mask it replaces, so this one call both sets the new mask and saves the
  // old one. The mask is shared by the whole process, not just this scope.
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

// A screen of the given size, every pixel `value`, register 1 = (15, 0, 0).
EmulatedScreen ScreenOf(ScreenSize size, uint8_t value) {
  EmulatedScreen screen{};
  screen.width = size.width;
  screen.height = size.height;
  screen.pixels.assign(static_cast<std::size_t>(size.width) * size.height, value);
  screen.registers[1][0] = 15;
  return screen;
}

// A PNG of any form.
std::string PngBytes(int width, int height, int color_type, int depth) {
  // The scratch folder goes when the function returns; the bytes are read into the result before
  // that.
  TempDir scratch;
  std::string path = scratch.File("p.png");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> palette(16, png_color{30, 60, 90});
  // Only RGB and one-channel forms are handled; a form with alpha would need a longer row.
  int channels = color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
  // Indices 1 and 2 (0x12 at 4 bits), or 2 at 8 bits: inside the palette.
  uint8_t value = depth == 8 ? 0x02 : 0x12;
  // The row's bits are rounded up to whole bytes: 1120 pixels at 4 bits take 560 bytes, 64 RGB
  // pixels at 8 bits take 192.
  std::vector<uint8_t> row((static_cast<std::size_t>(width) * channels * depth + 7) / 8, value);
  // libpng reports an error by jumping back here with a nonzero value, which skips the rest of the
  // writing and goes on to the cleanup. The palette and the row are built before this point, so no
  // jump passes over their construction.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 16);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes the stdio buffer; reading the file by name before that could miss its end.
  std::fclose(file);
  return ReadFileBytes(path);
}

// Indexed colour at 4 bits per pixel is the form the tests below take for a screen file; the same
// size at 8 bits is not one.
std::string ScreenPngBytes(ScreenSize size) {
  return PngBytes(size.width, size.height, PNG_COLOR_TYPE_PALETTE, 4);
}

// A screen file whose header is right and whose data is not.
std::string DamagedScreenBytes() {
  std::string bytes = ScreenPngBytes(kLargeScreen);
  std::size_t data = bytes.find("IDAT");
  // `data` is at the chunk's type, so its content starts at `data + 4`. Starting at `data + 8`
  // spares the two-byte zlib header and the two bytes after it, then up to 52 bytes are
  // overwritten. IHDR comes earlier and stays valid, while the checksum of IDAT no longer fits its
  // data.
  for (std::size_t i = data + 8; i < data + 60 && i < bytes.size(); ++i) bytes[i] = '\x5A';
  return bytes;
}

// The mask can be read only by setting one, so it is 0 for a moment and then put back. A file
// created by another thread in between would get no mask.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The result of `stat` is not checked: for a missing file the zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A file's last change moved `seconds` into the past.
void Age(const std::string& path, int seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // past moment. With AT_SYMLINK_NOFOLLOW a link would itself be aged, not the file it leads to.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder. `dir_` must
// stay declared before `path_`, whose initialiser uses it.
class HostileScreenFile : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("screen.png");
};

// What is found at the screen file's place, and what a write does to it.
enum class Outcome { kReplaced, kLeft, kKeptAside };

struct FoundCase {
  const char* what;
  std::string bytes;   // the file's content
  mode_t mode;         // its permissions
  bool read_first;     // a run read it before the write (as every run does)
  Outcome outcome;
  const char* note;    // a part of the note on standard error ("" for none)
};

TEST_F(HostileScreenFile, OnlyAScreenFileOrNothingIsReplacedAndAnUnreadableOneIsKeptAside) {
  // A 4-bit indexed PNG of either screen size, or an empty file, gives way to the new screen.
  // Content that is plainly something else stays, and the write fails; a picture one row too tall
  // (751) is enough for that. What may be a screen file but cannot be read is moved aside. The
  // header cut at 20 bytes holds the 8-byte signature, the chunk's length and type and the width,
  // but no height.
  const std::vector<FoundCase> cases = {
      {"a screen file of the current size", ScreenPngBytes(kLargeScreen), 0644, true,
       Outcome::kReplaced, ""},
      {"a screen file of the other size", ScreenPngBytes(kSmallScreen), 0644, true,
       Outcome::kReplaced, ""},
      {"an empty file", "", 0644, true, Outcome::kReplaced, ""},
      {"a photo (8-bit RGB PNG)", PngBytes(64, 48, PNG_COLOR_TYPE_RGB, 8), 0644, true,
       Outcome::kLeft, "not a screen file (it is a PNG picture of 64 x 48"},
      {"an indexed PNG of another size", PngBytes(1120, 751, PNG_COLOR_TYPE_PALETTE, 4), 0644,
       true, Outcome::kLeft, "not a screen file"},
      {"an 8-bit indexed PNG of the screen's size", PngBytes(1120, 750, PNG_COLOR_TYPE_PALETTE, 8),
       0644, true, Outcome::kLeft, "not a screen file"},
      {"a text file", "notes\n", 0644, true, Outcome::kLeft, "it is not a PNG file"},
      {"a PNG cut short in its header", ScreenPngBytes(kLargeScreen).substr(0, 20), 0644, true,
       Outcome::kKeptAside, "could not be read (it is cut short or damaged)"},
      {"a screen file whose data the read found damaged", DamagedScreenBytes(), 0644, true,
       Outcome::kKeptAside, "could not be read (it could not be read)"},
      {"a screen file nobody may read", ScreenPngBytes(kLargeScreen), 0000, false,
       Outcome::kKeptAside, "could not be read (Permission denied)"},
  };
  const bool root = geteuid() == 0;
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && c.mode == 0000) continue;  // root reads every file
    // Each case starts from an empty folder: a file kept aside by an earlier case would spoil the
    // comparison of names.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    WriteFileBytes(path_, c.bytes);
    // The mode is set after the content is written, since a file of mode 0000 could not then be
    // opened for writing by an ordinary user.
    chmod(path_.c_str(), c.mode);
    // Pixel value 5 occurs in none of the files made by PngBytes, whose pixels are 0, 1 or 2, so
    // finding it afterwards shows that the new screen was written.
    EmulatedScreen screen = ScreenOf(kLargeScreen, 5);
    StderrCapture errors;
    // The damaged file's header looks right, so it is this read that meets the bad data before the
    // write has to decide. The file of mode 0000 skips the read, and the write must find out for
    // itself that it may not be read.
    if (c.read_first) {
      EmulatedScreen reader = ScreenOf(kLargeScreen, 0);
      ReadScreenFile(path_, reader);
    }
    bool written = WriteScreenFile(path_, screen);
    std::string noted = errors.Finish();
    EXPECT_NE(noted.find(c.note), std::string::npos) << noted;
    ScreenPng after = ReadScreenPng(path_);
    switch (c.outcome) {
      case Outcome::kReplaced:
        EXPECT_TRUE(written);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.at(0, 0), 5);
        EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"screen.png"});
        break;
      case Outcome::kLeft:
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadFileBytes(path_), c.bytes);
        EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"screen.png"});
        break;
      case Outcome::kKeptAside: {
        EXPECT_TRUE(written);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.at(0, 0), 5);
        EXPECT_EQ(ModeOf(path_), 0644 & ~CurrentUmask());  // not the mode of the old one
        // A file moved aside keeps its own mode, which is 0000 in one case, so it is opened up
        // before its bytes are compared.
        chmod((path_ + ".unreadable").c_str(), 0600);
        EXPECT_EQ(ReadFileBytes(path_ + ".unreadable"), c.bytes);
        EXPECT_NE(noted.find("it is kept as " + path_ + ".unreadable and a new one is written"),
                  std::string::npos)
            << noted;
        EXPECT_EQ(NamesIn(dir_.path()),
                  (std::vector<std::string>{"screen.png", "screen.png.unreadable"}));
        break;
      }
    }
  }
}

TEST_F(HostileScreenFile, AKeptAsideFileIsNeverWrittenOverByTheNextOne) {
  WriteFileBytes(path_ + ".unreadable", "first");
  // These are just the 8 bytes of the PNG signature, with no chunk after them. There is no read
  // first here, so the write itself has to see that the file is incomplete.
  WriteFileBytes(path_, "\x89PNG\r\n\x1A\n");  // cut short
  StderrCapture errors;
  EXPECT_TRUE(WriteScreenFile(path_, ScreenOf(kLargeScreen, 2)));
  errors.Finish();
  EXPECT_EQ(ReadFileBytes(path_ + ".unreadable"), "first");
  // With `.unreadable` taken, the next file goes to `.unreadable-2`, and both old contents
  // survive.
  EXPECT_EQ(ReadFileBytes(path_ + ".unreadable-2"), "\x89PNG\r\n\x1A\n");
  EXPECT_TRUE(ReadScreenPng(path_).ok);
}

TEST_F(HostileScreenFile, WhatIsNotARegularFileIsNeitherWaitedOnNorReplaced) {
  struct Kind {
    const char* what;
    // Puts the object at the given path, in a folder that was emptied just before.
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const std::vector<Kind> kinds = {
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       "not a regular file (a FIFO (named pipe))"},
      {"a link to a character device",
       [](const std::string& p) { fs::create_symlink("/dev/null", p); },
       "not a regular file (a character device)"},
      {"a folder", [](const std::string& p) { fs::create_directories(p); },
       "not a regular file (a folder)"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    kind.make(path_);
    StderrCapture errors;
    EmulatedScreen reader = ScreenOf(kLargeScreen, 0);
    // A plain blocking open of a FIFO for reading waits until a writer opens it, so a mistake in
    // this case would show as a hanging test and not as a failed check.
    EXPECT_FALSE(ReadScreenFile(path_, reader));  // returns at once: no writer is waited for
    EXPECT_FALSE(WriteScreenFile(path_, ScreenOf(kLargeScreen, 1)));
    std::string noted = errors.Finish();
    EXPECT_NE(noted.find("cannot read the screen file " + path_ + ": " + kind.reason),
              std::string::npos)
        << noted;
    EXPECT_NE(noted.find("cannot write the screen file " + path_), std::string::npos) << noted;
    // The one name left shows that nothing was moved aside and no temporary stayed behind.
    EXPECT_EQ(NamesIn(dir_.path()), std::vector<std::string>{"screen.png"});
  }
  EXPECT_EQ(ReadFileBytes("/dev/null"), "");
}

TEST_F(HostileScreenFile, ALinkIsFollowedTheFileItLeadsToIsReplacedAndTheLinkStays) {
  fs::create_directories(dir_.File("real"));
  const std::string target = dir_.File("real/shown.png");
  struct LinkCase {
    const char* what;
    std::string content;  // the link's text
    bool target_exists;
  };
  for (const LinkCase& c : {LinkCase{"absolute, to a screen file", target, true},
                            LinkCase{"relative, to a screen file", "real/shown.png", true},
                            LinkCase{"dangling", "real/shown.png", false}}) {
    SCOPED_TRACE(c.what);
    // `remove` takes away the link itself, not the file it leads to, so the target needs its own
    // removal. After both, the dangling case really has no file at the end of its link.
    fs::remove(path_);
    fs::remove(target);
    if (c.target_exists) WriteFileBytes(target, ScreenPngBytes(kLargeScreen));
    fs::create_symlink(c.content, path_);
    // The relative text `real/shown.png` counts from the folder of the link. In the dangling case
    // the write creates the file the link names.
    EXPECT_TRUE(WriteScreenFile(path_, ScreenOf(kLargeScreen, 9)));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::read_symlink(path_).string(), c.content);
    ScreenPng written = ReadScreenPng(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.at(3, 3), 9);
    // The target's folder holds only the target, so no temporary is left beside it either.
    EXPECT_EQ(NamesIn(dir_.File("real")), std::vector<std::string>{"shown.png"});
  }
}

TEST_F(HostileScreenFile, ANewFileGets0644LessTheUmaskAndAnOldOneKeepsItsMode) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    ScopedUmask scoped(mask);
    // Without this the second round would replace an existing file, which keeps its mode, and the
    // mask would have no effect.
    fs::remove(path_);
    ASSERT_TRUE(WriteScreenFile(path_, ScreenOf(kLargeScreen, 1)));
    // Masks 022 and 002 both leave 0644, and 077 leaves 0600. The mask 002 tells a base of 0644
    // from one of 0666, which would give 0664.
    EXPECT_EQ(ModeOf(path_), 0644 & ~mask) << std::oct << mask;
  }
  // The file left by the last round is the old one here. 0640 differs from the 0644 it had, so the
  // mode must come from the file being replaced.
  chmod(path_.c_str(), 0640);
  ASSERT_TRUE(WriteScreenFile(path_, ScreenOf(kLargeScreen, 1)));
  EXPECT_EQ(ModeOf(path_), 0640u);
}

TEST_F(HostileScreenFile, TheScreensRowsAreReadAndDataBeyondThemIsNotInflated) {
  // A screen file whose IDAT holds the rows of a far taller picture: its
  // header patched to the screen's height. Only the screen's rows are read.
  std::string bytes = PngBytes(1120, 750 * 40, PNG_COLOR_TYPE_PALETTE, 4);
  // PNG numbers are stored high byte first: 750 is 2 * 256 + 238, so the bytes are 0, 0, 2, 238.
  const unsigned char height[4] = {0, 0, 750 >> 8, 750 & 0xFF};
  // The height is at offset 20, after the signature (8 bytes), the chunk's length (4), its type
  // (4) and the width (4).
  std::memcpy(bytes.data() + 20, height, 4);
  // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, and is
  // stored right after them at offset 29. Unless it is computed again, the patched header would
  // fail its check.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  WriteFileBytes(path_, bytes);
  EmulatedScreen screen = ScreenOf(kLargeScreen, 0);
  StderrCapture errors;
  EXPECT_TRUE(ReadScreenFile(path_, screen));
  // The data holds 30000 rows where the header says 750, and this surplus must not cause a note.
  EXPECT_EQ(errors.Finish(), "");
  EXPECT_EQ(screen.pixels[0], 1);  // 0x12: the left pixel 1, the right 2
  EXPECT_EQ(screen.pixels[1], 2);
}

TEST(HostileReplacement, TheTemporaryFilesOfKilledRunsGoAndNothingElse) {
  TempDir dir;
  const std::string target = dir.File("palette.rgb");
  const std::string abandoned = dir.File(".palette.rgb.miruka-aB3dE9");
  const std::string fresh = dir.File(".palette.rgb.miruka-Fresh1");
  const std::string held = dir.File(".palette.rgb.miruka-Held42");
  const std::string other_target = dir.File(".screen.png.miruka-Other1");
  const std::string not_ours = dir.File("palette.rgb.backup");
  for (const std::string& path : {abandoned, fresh, held, other_target, not_ours}) {
    WriteFileBytes(path, "left");
  }
  // All but `fresh` are made an hour old, so `fresh` is kept for its age alone and the others for
  // other reasons.
  for (const std::string& path : {abandoned, held, other_target, not_ours}) Age(path, 3600);
  // An flock lock belongs to the open file, not to the process, so another open of the same file
  // meets the lock even within this test. It has to be held until Finish is done, hence the late
  // `close`.
  int lock = open(held.c_str(), O_RDONLY);  // a writer still at work
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  FileReplacement replacement;
  std::string reason;
  ASSERT_TRUE(replacement.Begin(target, reason)) << reason;
  std::fputs("new", replacement.stream());
  ASSERT_TRUE(replacement.Finish(true, reason)) << reason;
  close(lock);

  EXPECT_EQ(ReadFileBytes(target), "new");
  // Only the abandoned temporary is gone. The fresh one is too young, the held one is locked, one
  // belongs to another target, and the backup does not have the form of a temporary name.
  EXPECT_EQ(NamesIn(dir.path()),
            (std::vector<std::string>{".palette.rgb.miruka-Fresh1", ".palette.rgb.miruka-Held42",
                                      ".screen.png.miruka-Other1", "palette.rgb",
                                      "palette.rgb.backup"}));
}

TEST(HostileReplacement, TemporaryNamesAreRecognisedExactly) {
  struct NameCase {
    const char* name;
    bool ours;
  };
  // A name matches only with the leading dot, the target's own name, the marker and exactly six
  // characters after the hyphen; five or seven are refused, and so is another target's name.
  for (const NameCase& c : {NameCase{".screen.png.miruka-abc123", true},
                            NameCase{".screen.png.miruka-abc12", false},
                            NameCase{".screen.png.miruka-abc1234", false},
                            NameCase{"screen.png.miruka-abc123", false},
                            NameCase{".other.png.miruka-abc123", false},
                            NameCase{".screen.png.XXXXXX", false}}) {
    EXPECT_EQ(IsReplacementTemporaryName(c.name, "screen.png"), c.ours) << c.name;
  }
}

TEST(HostileReplacement, LinksAreFollowedToTheirEnd) {
  TempDir dir;
  fs::create_directories(dir.File("a/b"));
  fs::create_symlink("b/end", dir.File("a/first"));
  fs::create_symlink("../../last", dir.File("a/b/end"));
  // Each link's text is joined to the folder of that link: `a/first` leads to `a/b/end`, and that
  // to `a/b/../../last`. The dots are left in the path, and the file at the end need not exist.
  EXPECT_EQ(FollowLinks(dir.File("a/first")), dir.File("a/b/../../last"));
  EXPECT_EQ(FollowLinks(dir.File("plain")), dir.File("plain"));
  // A link to itself has no end, so the walk must stop by itself. Its text leads back to the same
  // path at each step, and that path is the result.
  fs::create_symlink("loop", dir.File("loop"));
  EXPECT_EQ(FollowLinks(dir.File("loop")), dir.File("loop"));  // Begin refuses the loop
}

TEST(HostileConsole, ALocaleNameSaysUtf8ByItsCharsetPart) {
  struct LocaleCase {
    const char* name;
    bool utf8;
  };
  // The charset is what stands between the dot and an optional `@` part, spelled `UTF-8` or
  // `utf8`. A bare `UTF-8` has no dot and so names no charset. `xx_YY` is a made-up locale, so its
  // answer can come only from the name.
  for (const LocaleCase& c :
       {LocaleCase{"ja_JP.UTF-8", true}, LocaleCase{"xx_YY.utf8", true},
        LocaleCase{"de_DE.UTF-8@euro", true}, LocaleCase{"ja_JP.eucJP", false},
        LocaleCase{"ja_JP.SJIS", false}, LocaleCase{"C", false}, LocaleCase{"POSIX", false},
        LocaleCase{"en_US", false}, LocaleCase{"UTF-8", false}}) {
    EXPECT_EQ(LocaleNamesUtf8(c.name), c.utf8) << c.name;
  }
}

}  // namespace
