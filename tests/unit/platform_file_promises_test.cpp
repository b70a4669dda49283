// What the manual promises about the screen file and the palette file when
// what is at their place is not what it should be: links that never end
// stay links; a screen file that could not even be opened is kept aside
// before it is replaced; a write-protected palette file is left alone, by
// root too; and every note gives the reason of the call that failed, or one
// in words, never a stale errno.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/screen_size.h"
#include "harness.h"
#include "platform/machine/emulated_screen.h"
#include "platform/machine/screen_file.h"
#include "platform/os/files.h"
#include "stderr_capture.h"

namespace {

namespace fs = std::filesystem;

EmulatedScreen ScreenOf(uint8_t value) {
  EmulatedScreen screen{};
  screen.width = kLargeScreen.width;
  screen.height = kLargeScreen.height;
  screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, value);
  return screen;
}

// The bytes of a screen file of the large screen, every pixel `value`.
std::string ScreenFileBytes(uint8_t value) {
  TempDir scratch;
  std::string path = scratch.File("screen.png");
  StderrCapture errors;
  EXPECT_TRUE(WriteScreenFile(path, ScreenOf(value)));
  return ReadFileBytes(path);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A chain of `count` links link1 -> link2 -> ... -> end in `dir`.
void MakeLinkChain(const TempDir& dir, int count) {
  for (int i = 1; i < count; ++i) {
    fs::create_symlink("link" + std::to_string(i + 1), dir.File("link" + std::to_string(i)));
  }
  fs::create_symlink("end", dir.File("link" + std::to_string(count)));
}

struct EndlessLinks {
  const char* what;
  int chain;  // the number of links, 0 for a loop of two
};

void MakeEndlessLinks(const TempDir& dir, const EndlessLinks& c) {
  if (c.chain > 0) {
    MakeLinkChain(dir, c.chain);
    return;
  }
  fs::create_symlink("link2", dir.File("link1"));
  fs::create_symlink("link1", dir.File("link2"));
}

bool AllLinks(const TempDir& dir) {
  for (const std::string& name : NamesIn(dir.path())) {
    if (!fs::is_symlink(dir.File(name))) return false;
  }
  return true;
}

const EndlessLinks kEndlessLinks[] = {{"a loop", 0}, {"a chain of 41 links", 41},
                                      {"a chain of 60 links", 60}};

TEST(FilePromises, LinksThatNeverEndStayLinksAndTheRunSaysWhy) {
  for (const EndlessLinks& c : kEndlessLinks) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeEndlessLinks(dir, c);
    std::vector<std::string> before = NamesIn(dir.path());
    StderrCapture errors;
    EmulatedScreen reader = ScreenOf(0);
    EXPECT_FALSE(ReadScreenFile(dir.File("link1"), reader));
    EXPECT_FALSE(WriteScreenFile(dir.File("link1"), ScreenOf(3)));
    EXPECT_EQ(OpenBufferedForWriting(dir.File("link1").c_str()), nullptr);
    std::string noted = errors.Finish();
    EXPECT_TRUE(Contains(noted, "cannot write the screen file " + dir.File("link1") +
                                    ": Too many levels of symbolic links"))
        << noted;
    EXPECT_TRUE(Contains(noted, "cannot write the palette file " + dir.File("link1") +
                                    ": Too many levels of symbolic links"))
        << noted;
    EXPECT_EQ(NamesIn(dir.path()), before);  // nothing new, nothing kept aside
    EXPECT_TRUE(AllLinks(dir));
  }
}

// The soft limit on open files lowered for the life of the object, and
// every descriptor up to it taken.
class FilesExhausted {
 public:
  FilesExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
  }
  ~FilesExhausted() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FilesExhausted(const FilesExhausted&) = delete;
  FilesExhausted& operator=(const FilesExhausted&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST(FilePromises, AScreenFileThatCouldNotBeOpenedIsKeptAsideBeforeItIsReplaced) {
  TempDir dir;
  const std::string path = dir.File("screen.png");
  const std::string old_screen = ScreenFileBytes(7);
  WriteFileBytes(path, old_screen);
  StderrCapture errors;
  {
    FilesExhausted exhausted;
    EmulatedScreen reader = ScreenOf(0);
    EXPECT_FALSE(ReadScreenFile(path, reader));
  }
  EXPECT_TRUE(WriteScreenFile(path, ScreenOf(2)));
  std::string noted = errors.Finish();
  EXPECT_TRUE(Contains(noted, "cannot read the screen file " + path + ": Too many open files"))
      << noted;
  EXPECT_TRUE(Contains(noted, "it is kept as " + path + ".unreadable")) << noted;
  EXPECT_EQ(ReadFileBytes(path + ".unreadable"), old_screen);
  EXPECT_EQ(ReadFileBytes(path), ScreenFileBytes(2));
}

// A socket bound at `path`, closed at once: the name stays.
void MakeSocketAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

// The reasons come from the call that failed, or are said in words: an
// errno left over from an earlier call (the console's conversion, a
// terminal query) never shows.
TEST(FilePromises, EveryNoteGivesTheReasonOfTheCallThatFailed) {
  struct ReasonCase {
    const char* what;
    std::string bytes;  // the screen file's content
    const char* reason;
  };
  const std::string screen = ScreenFileBytes(1);
  const ReasonCase cases[] = {
      {"an empty file", "", ": it is empty"},
      {"a file cut in its header", screen.substr(0, 20), ": it ends after 20 bytes"},
      {"a file cut in its data", screen.substr(0, 100), ": it ends after 100 bytes"},
  };
  for (int stale : {ENOTTY, EILSEQ}) {
    for (const ReasonCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", stale " + std::strerror(stale));
      TempDir dir;
      WriteFileBytes(dir.File("screen.png"), c.bytes);
      StderrCapture errors;
      EmulatedScreen reader = ScreenOf(0);
      errno = stale;
      EXPECT_FALSE(ReadScreenFile(dir.File("screen.png"), reader));
      std::string noted = errors.Finish();
      EXPECT_TRUE(Contains(noted, "cannot read the screen file " + dir.File("screen.png") +
                                      c.reason))
          << noted;
      EXPECT_FALSE(Contains(noted, std::strerror(stale))) << noted;
    }
  }

  TempDir dir;
  MakeSocketAt(dir.File("screen.png"));
  MakeSocketAt(dir.File("pic.jpg"));
  MakeSocketAt(dir.File("pic.rgb"));
  StderrCapture errors;
  EmulatedScreen reader = ScreenOf(0);
  EXPECT_FALSE(ReadScreenFile(dir.File("screen.png"), reader));
  EXPECT_FALSE(WriteScreenFile(dir.File("screen.png"), ScreenOf(1)));
  EXPECT_LT(OpenFileForReading(dir.File("pic.jpg").c_str()), 0);
  EXPECT_EQ(OpenBufferedForReading(dir.File("pic.rgb").c_str()), nullptr);
  std::string noted = errors.Finish();
  EXPECT_FALSE(Contains(noted, std::strerror(ENXIO))) << noted;
  EXPECT_TRUE(Contains(noted, "cannot read the screen file " + dir.File("screen.png") +
                                  ": not a regular file (a socket)"))
      << noted;
  EXPECT_TRUE(Contains(noted, "cannot open the JPEG file " + dir.File("pic.jpg") +
                                  ": it is a socket, not a regular file"))
      << noted;
  EXPECT_TRUE(Contains(noted, "cannot open the palette file " + dir.File("pic.rgb") +
                                  ": it is a socket, not a regular file"))
      << noted;
}

// open(2) lets root write any file; the mode bits still say it is
// write-protected, and the file is left as it is for every user.
TEST(FilePromises, AWriteProtectedPaletteFileIsLeftUntouchedByRootToo) {
  struct ModeCase {
    mode_t mode;
    bool replaced;
  };
  for (ModeCase c : {ModeCase{0444, false}, ModeCase{0400, false}, ModeCase{0000, false},
                     ModeCase{0644, true}, ModeCase{0200, true}}) {
    SCOPED_TRACE(std::to_string(c.mode));
    TempDir dir;
    const std::string path = dir.File("pic.rgb");
    const std::string old_palette(48, '\x01');
    WriteFileBytes(path, old_palette);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    StderrCapture errors;
    BufferedFile* file = OpenBufferedForWriting(path.c_str());
    bool replaced = file != nullptr && WriteBufferedByte(file, 2) && CloseBufferedWriting(file);
    std::string noted = errors.Finish();
    EXPECT_EQ(replaced, c.replaced) << noted;
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFileBytes(path), c.replaced ? std::string(1, '\x02') : old_palette);
    if (!c.replaced) {
      const std::string reason = geteuid() == 0
                                     ? "it is write-protected (no write permission is set)"
                                     : std::strerror(EACCES);
      EXPECT_TRUE(Contains(noted, "cannot write the palette file " + path + ": " + reason))
          << noted;
    }
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"pic.rgb"});
  }
}

}  // namespace
