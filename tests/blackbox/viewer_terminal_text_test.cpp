// Text from a file on a terminal: a comment, a ZEPHA text and a file name
// full of the sequences terminals obey (a title, the alternate screen, a
// hidden cursor, a status request, the clipboard, an 8-bit CSI, a lone ESC)
// reach a pseudo-terminal with every control shown, at every information
// level and in both console encodings; piped, the same run still writes the
// file's bytes unchanged.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"

namespace {

const std::string kHostileText =
    "title\x1b]0;owned\x07"
    " alternate\x1b[?1049h"
    " cursor\x1b[?25l"
    " status\x1bP$qm\x1b\\"
    " clipboard\x1b]52;c;aGVsbG8=\x07"
    " csi\x9b" "2J"
    " utf8csi\xc2\x9b" "2J"
    " end\x1b";

// The picture with the hostile comment and ZEPHA text after its SOI.
std::string HostileJpeg() {
  std::string picture = Cjpeg(SyntheticPhoto(16, 16, 1, 3), {"-quality", "80"});
  JpegBuilder segments;
  segments.Com(kHostileText).Zepha(0, kHostileText + '\0');
  return picture.substr(0, 2) + segments.bytes() + picture.substr(2);
}

// A file name that asks for a new title and hides the cursor.
const std::string kHostileName = "pic\x1b]0;name\x07\x1b[?25l\xc2\x9b" "1m";

// Runs miruka with standard output (or, with `errors`, standard error) on a
// pseudo-terminal in raw mode (so the bytes read are the bytes written),
// standard input and the other output on /dev/null.
std::string RunOnTerminal(const TempDir& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, bool errors = false) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int on_terminal = errors ? STDERR_FILENO : STDOUT_FILENO;
  posix_spawn_file_actions_adddup2(&actions, slave, on_terminal);
  posix_spawn_file_actions_addopen(&actions, errors ? STDOUT_FILENO : STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  pid_t pid = SpawnMiruka(dir, args, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (pid < 0) {
    close(master);
    throw std::runtime_error("cannot run miruka");
  }
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the viewer has closed the terminal
    }
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return received;
}

bool IsShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The first byte a terminal would obey as a control, or npos: line feed and
// the bell, which the viewer itself rings when the picture is done, aside. On a UTF-8 terminal a C1 control is U+0080 to U+009F (C2 80 to
// C2 9F) or a raw byte 0x80 to 0x9F; on a Shift-JIS terminal a byte 0x80 to
// 0x9F that is not the lead byte of a two-byte character.
std::size_t FirstControl(const std::string& bytes, bool utf8) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\a') || byte == 0x7F) return i;
    if (utf8) {
      auto before = i > 0 ? static_cast<unsigned char>(bytes[i - 1]) : 0;
      if (byte >= 0x80 && byte <= 0x9F && (before < 0x80 || before == 0xC2)) return i;
      continue;
    }
    if (IsShiftJisLead(byte) && i + 1 < bytes.size()) {
      ++i;  // the trail byte is part of the character
    } else if (byte >= 0x80 && byte <= 0x9F) {
      return i;
    }
  }
  return std::string::npos;
}

struct TerminalCase {
  const char* console;  // MIRUKA_CONSOLE
  bool utf8;
};

// The note on standard error names the file tried: on a terminal its
// controls are shown there too.
TEST(TerminalText, AFileNameInANoteNeverDrivesTheTerminal) {
  TempDir dir;
  std::string shown = RunOnTerminal(dir, {kHostileName}, {}, true);
  EXPECT_EQ(FirstControl(shown, true), std::string::npos) << shown;
  EXPECT_EQ(CountOf(shown, "miruka: cannot open the JPEG file pic^[]0;name^G^[[?25l"), 1) << shown;
}

// So does the argument a reason names.
TEST(TerminalText, AnArgumentInAReasonNeverDrivesTheTerminal) {
  TempDir dir;
  std::string shown = RunOnTerminal(dir, {"-q" + kHostileName}, {}, true);
  EXPECT_EQ(FirstControl(shown, true), std::string::npos) << shown;
  EXPECT_EQ(CountOf(shown, "miruka: bad argument \"-qpic^[]0;name^G^[[?25l"), 1) << shown;
}

TEST(TerminalText, FileTextNeverDrivesTheTerminalAtAnyLevel) {
  TempDir dir;
  WriteFileBytes(dir.File(kHostileName + ".jpg"), HostileJpeg());
  for (TerminalCase c : {TerminalCase{"utf8", true}, TerminalCase{"sjis", false}}) {
    for (int level = 0; level <= 5; ++level) {
      SCOPED_TRACE(std::string(c.console) + " -i" + std::to_string(level));
      std::string shown = RunOnTerminal(dir, {"-i" + std::to_string(level), kHostileName},
                                        {std::string("MIRUKA_CONSOLE=") + c.console});
      std::size_t control = FirstControl(shown, c.utf8);
      EXPECT_EQ(control, std::string::npos)
          << "a control " << int(static_cast<unsigned char>(shown[control])) << " at " << control << ": " << shown.substr(control > 40 ? control - 40 : 0, 80);
      // The comment, the ZEPHA text and the name are still there to read.
      EXPECT_EQ(CountOf(shown, "title^[]0;owned^G alternate^[[?1049h cursor^[[?25l"), 2);
      EXPECT_EQ(CountOf(shown, " status^[P$qm^[\\ clipboard^[]52;c;aGVsbG8=^G"), 2);
      EXPECT_EQ(CountOf(shown, "pic^[]0;name^G^[[?25l"), 1);
    }
  }
}

TEST(TerminalText, PipedOutputKeepsTheFileBytes) {
  TempDir dir;
  WriteFileBytes(dir.File(kHostileName + ".jpg"), HostileJpeg());
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE("-i" + std::to_string(level));
    BlackBoxRun run = RunMiruka(dir, {"-i" + std::to_string(level), dir.File(kHostileName)});
    EXPECT_EQ(CountOf(run.output, kHostileText + "\n"), 2);
    EXPECT_EQ(CountOf(run.output, kHostileName + ".jpg\n"), 1);
  }
}

}  // namespace
