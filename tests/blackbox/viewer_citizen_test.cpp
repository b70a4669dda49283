// The real binary as a Linux program: notes on standard error that name the
// file tried and the reason, while standard output keeps the catalogue's
// message; only regular files are read (no hang on a FIFO or a device); a
// palette file is replaced only where a plain open for writing would be
// allowed; an unwritten screen file turns exit code 0 into 4; --help and
// --version.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox_support.h"
#include "cjpeg.h"
#include "harness.h"
#include "jpeg_builder.h"
#include "messages.h"

namespace {

// Standard output and standard error are kept apart because the tests require the notes to be in
// one and not in the other.
struct CitizenRun {
  std::string output;
  std::string errors;
  int exit_code;
};

// Runs miruka in `dir` through sh (after `runner`, a command that execs
// the rest), with the deadline of every process a test starts.
CitizenRun RunWithErrors(const TempDir& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::string& keys = "\x1b", const std::string& runner = "") {
  // The shell enters the folder first, so the tests can pass bare names such as pic and the notes
  // name pic.jpg without a path. With exec the viewer takes the shell's place, and its exit code
  // is the one reported. A non-empty runner must end with a space, since the binary's path follows
  // it directly.
  std::string command = "cd '" + dir.path() + "' && exec " + runner + MIRUKA_BINARY;
  // Single quotes keep the shell from expanding arguments such as -? as patterns; an argument that
  // itself holds a single quote would break the command.
  for (const std::string& a : args) command += " '" + a + "'";
  // A bare name without "=" leaves that variable unset, so a MIRUKA_CONVERT in the tester's own
  // environment cannot change how progressive or arithmetic files are treated.
  std::vector<std::string> environment = {"MIRUKA_SCREEN=" + dir.File("screen.png"),
                                          "MIRUKA_DISPLAY=none", "MIRUKA_CONVERT"};
  // The caller's entries go after the defaults. The test of the unwritten screen file passes a
  // second MIRUKA_SCREEN and relies on it taking the place of the one above.
  environment.insert(environment.end(), env.begin(), env.end());
  BoundedRun run = RunViewerBounded({"sh", "-c", command}, EnvironmentWith(environment), keys);
  return CitizenRun{run.output, run.errors, run.exit_code};
}

// The picture's size and seed are fixed, so calls with the same options encode the same picture.
// Options given by a caller replace the default list: {"-progressive"} runs without the quality
// setting.
std::string SampleJpeg(const std::vector<std::string>& options = {"-quality", "80"}) {
  return Cjpeg(SyntheticPhoto(48, 32, 3, 7), options);
}

// A frame header of the given SOF code and nothing after it.
std::string FrameOnly(int sof_code) {
  // One 8-bit component of 16 x 16 pixels and no scan data: the viewer is expected to refuse the
  // file by its SOF code, so nothing after the frame header matters.
  JpegBuilder b;
  b.Soi().Sof(sof_code, 8, 16, 16, {{1, 1, 1, 0}}).Eoi();
  return b.bytes();
}

// Each line of `errors` begins "miruka: " and the text holds `needle`.
void ExpectNote(const std::string& errors, const std::string& needle, const std::string& what) {
  EXPECT_NE(errors.find(needle), std::string::npos) << what << ": " << errors;
  // Steps from line start to line start. For "miruka: a\nmiruka: b\n" the starts are 0 and 10, and
  // the loop ends when start reaches the size, 20.
  for (std::size_t start = 0; start < errors.size();) {
    std::size_t end = errors.find('\n', start);
    // This must be an ASSERT: with end at npos, end + 1 wraps round to 0 and the loop would begin
    // again for ever. It leaves this helper, while the calling test goes on.
    ASSERT_NE(end, std::string::npos) << what << ": unterminated line";
    EXPECT_EQ(errors.compare(start, 8, "miruka: "), 0) << what << ": " << errors;
    start = end + 1;
  }
}

// What is put in the folder before the run.
enum class Setup {
  kNothing,
  kDirectoryAsJpeg,
  kFifoAsJpeg,
  kDeviceLinkAsJpeg,
  kPngAsJpeg,
  kGifAsJpeg,
  kEmptyJpeg,
  // From here to kHierarchical, pic.jpg is a JPEG file of a kind the viewer is expected to refuse
  // by its frame type.
  kProgressive,
  kArithmetic,
  kLossless,
  kHierarchical,
  // From here on pic.jpg is an ordinary JPEG file, and the trouble lies with pic.rgb, the palette
  // file beside it.
  kNoPalette,
  kShortPalette,
  kFifoAsPalette,
  kDirectoryAsPalette,
};

// One row gives the state of the folder, the arguments of the run and what must come out of it. A
// new kind of trouble needs a Setup value, a branch in Prepare and a row in NoteCases.
struct NoteCase {
  const char* what;
  Setup setup;
  std::vector<std::string> args;
  int exit_code;
  const char* message;  // the catalogue's message on standard output (UTF-8)
  // Each text must occur somewhere in standard error; their order and any further notes are not
  // checked.
  std::vector<std::string> notes;
};

// Expects a new, empty folder, since the file names are the same for every setup. A failed ASSERT
// returns from here alone, and the caller still runs the viewer.
void Prepare(const TempDir& dir, Setup setup) {
  std::string pic = dir.File("pic.jpg");
  switch (setup) {
    case Setup::kNothing: return;
    case Setup::kDirectoryAsJpeg: mkdir(pic.c_str(), 0755); return;
    // The FIFO has no writer, so a plain blocking open for reading would wait for ever; the run's
    // deadline turns such a hang into a failure.
    case Setup::kFifoAsJpeg: mkfifo(pic.c_str(), 0644); return;
    // Reading /dev/zero never comes to an end. The expected note speaks of a character device, so
    // the viewer has to judge the link's target and not the link.
    case Setup::kDeviceLinkAsJpeg: ASSERT_EQ(symlink("/dev/zero", pic.c_str()), 0); return;
    // The length is given because the bytes hold NULs: 8 of signature, 4 of chunk length and 4 of
    // "IHDR" make 16. Without it the string would stop at the first NUL, after the signature.
    case Setup::kPngAsJpeg: WriteFileBytes(pic, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)); return;
    case Setup::kGifAsJpeg: WriteFileBytes(pic, "GIF89a\x10\0\x10\0"); return;
    case Setup::kEmptyJpeg: WriteFileBytes(pic, ""); return;
    case Setup::kProgressive: WriteFileBytes(pic, SampleJpeg({"-progressive"})); return;
    case Setup::kArithmetic: WriteFileBytes(pic, SampleJpeg({"-arithmetic"})); return;
    // 0xC3 is 195, the number the expected message shows in brackets; 0xC5 below is 197 in the
    // same way.
    case Setup::kLossless: WriteFileBytes(pic, FrameOnly(0xC3)); return;
    case Setup::kHierarchical: WriteFileBytes(pic, FrameOnly(0xC5)); return;
    case Setup::kNoPalette: WriteFileBytes(pic, SampleJpeg()); return;
    case Setup::kShortPalette:
      WriteFileBytes(pic, SampleJpeg());
      // The 20 bytes written here are the count that the expected note reports.
      WriteFileBytes(dir.File("pic.rgb"), std::string(20, '\x7f'));
      return;
    case Setup::kFifoAsPalette:
      WriteFileBytes(pic, SampleJpeg());
      mkfifo(dir.File("pic.rgb").c_str(), 0644);
      return;
    case Setup::kDirectoryAsPalette:
      WriteFileBytes(pic, SampleJpeg());
      mkdir(dir.File("pic.rgb").c_str(), 0755);
      return;
  }
}

const std::vector<NoteCase>& NoteCases() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The messages stand here in UTF-8 and are turned into Shift JIS only when compared.
  static const std::vector<NoteCase> cases = {
      {"missing JPEG file", Setup::kNothing, {"-i0", "pic"}, 2, "ＪＰＥＧファイルをオープンできません。\n",
       {"cannot open the JPEG file pic.jpg: No such file or directory"}},
      {"directory", Setup::kDirectoryAsJpeg, {"-i0", "pic"}, 2, "ＪＰＥＧファイルをオープンできません。\n",
       {"cannot open the JPEG file pic.jpg: it is a directory"}},
      {"FIFO", Setup::kFifoAsJpeg, {"-i0", "pic"}, 2, "ＪＰＥＧファイルをオープンできません。\n",
       {"cannot open the JPEG file pic.jpg: it is a FIFO (named pipe)", "reads the JPEG file twice"}},
      {"link to /dev/zero", Setup::kDeviceLinkAsJpeg, {"-i0", "pic"}, 2, "ＪＰＥＧファイルをオープンできません。\n",
       {"cannot open the JPEG file pic.jpg: it is a character device"}},
      {"PNG named .jpg", Setup::kPngAsJpeg, {"-i0", "pic"}, 3, "ＪＰＥＧファイルが途中で終りました。",
       {"pic.jpg is not a JPEG file: it looks like a PNG image"}},
      {"GIF named .jpg", Setup::kGifAsJpeg, {"-i0", "pic"}, 3, "ＪＰＥＧファイルが途中で終りました。",
       {"pic.jpg is not a JPEG file: it looks like a GIF image"}},
      {"empty file", Setup::kEmptyJpeg, {"-i0", "pic"}, 3, "ＪＰＥＧファイルが途中で終りました。",
       {"pic.jpg is not a JPEG file: it is empty"}},
      {"progressive", Setup::kProgressive, {"-i0", "pic"}, 3, "未サポートのｊｐｅｇフォーマット(194)です。\n",
       {"pic.jpg is a progressive JPEG file, which the viewer does not decode",
        "MIRUKA_CONVERT=1 shows it"}},
      {"arithmetic", Setup::kArithmetic, {"-i0", "pic"}, 3, "フレームが見つかりません(201)。\n",
       {"pic.jpg is an arithmetic-coded JPEG file", "MIRUKA_CONVERT=1 shows it"}},
      {"lossless", Setup::kLossless, {"-i0", "pic"}, 3, "未サポートのｊｐｅｇフォーマット(195)です。\n",
       {"pic.jpg is a lossless JPEG file", "no conversion can show it"}},
      {"hierarchical", Setup::kHierarchical, {"-i0", "pic"}, 3, "未サポートのｊｐｅｇフォーマット(197)です。\n",
       {"pic.jpg is a hierarchical", "no conversion can show it"}},
      {"no palette file", Setup::kNoPalette, {"-p0", "-i0", "pic"}, 3,
       "ＲＧＢパレットファイルをオープンできません。\n",
       {"cannot open the palette file pic.rgb: No such file or directory"}},
      {"short palette file", Setup::kShortPalette, {"-p0", "-i0", "pic"}, 3,
       "ＲＧＢパレットファイルが途中で終りました。\n",
       {"cannot read the palette file pic.rgb: it ends after 20 bytes"}},
      {"FIFO as palette file", Setup::kFifoAsPalette, {"-p0", "-i0", "pic"}, 3,
       "ＲＧＢパレットファイルをオープンできません。\n",
       {"cannot open the palette file pic.rgb: it is a FIFO (named pipe), not a regular file"}},
      {"directory as palette file", Setup::kDirectoryAsPalette, {"-f1", "-i0", "pic"}, 3,
       "パレットファイルをオープンできません。\n",
       {"cannot write the palette file pic.rgb: it is a directory"}},
  };
  return cases;
}

TEST(ViewerCitizen, NotesNameTheFileAndTheReasonBesideTheCataloguesMessage) {
  for (const NoteCase& c : NoteCases()) {
    // A new folder for each case: a pic.jpg or pic.rgb left from the case before would make mkdir,
    // mkfifo or symlink fail in Prepare.
    TempDir dir;
    Prepare(dir, c.setup);
    CitizenRun run = RunWithErrors(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.errors;
    // A search and not a comparison of the whole, as the output may hold other text around the
    // message.
    EXPECT_NE(run.output.find(Sjis(c.message)), std::string::npos) << c.what;
    // The notes are English, on standard error only.
    EXPECT_EQ(run.output.find("miruka:"), std::string::npos) << c.what;
    for (const std::string& note : c.notes) ExpectNote(run.errors, note, c.what);
  }
}

// The order of the two runs matters: -f1 writes pic.rgb, and -p0 then reads it. Without the first
// run the second would end with 3, as in the case "no palette file".
TEST(ViewerCitizen, TheSameRunsWithoutProblemsWriteNoNote) {
  TempDir dir;
  WriteFileBytes(dir.File("pic.jpg"), SampleJpeg());
  CitizenRun plain = RunWithErrors(dir, {"-f1", "pic"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.errors, "");
  CitizenRun with_palette = RunWithErrors(dir, {"-p0", "pic"});
  EXPECT_EQ(with_palette.exit_code, 0);
  EXPECT_EQ(with_palette.errors, "");
}

// Root may open any file for writing: then the run is made as "nobody".
TEST(ViewerCitizen, AWriteProtectedPaletteFileIsNotReplaced) {
  std::string runner;
  TempDir dir;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
    // The trailing space separates the command from the binary's path, which RunWithErrors appends
    // directly.
    runner = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The folder was made by root, and "nobody" must be able to write its screen file there. A
    // writable folder also gives the test its point: a rename could replace pic.rgb in spite of
    // its mode 0444, and the viewer must refuse all the same.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  }
  WriteFileBytes(dir.File("pic.jpg"), SampleJpeg());
  // Known content, compared at the end to show that the refused run left the file as it was.
  const std::string old_palette(48, '\x01');
  WriteFileBytes(dir.File("pic.rgb"), old_palette);
  ASSERT_EQ(chmod(dir.File("pic.rgb").c_str(), 0444), 0);
  CitizenRun run = RunWithErrors(dir, {"-f1", "pic"}, {}, "\x1b", runner);
  EXPECT_EQ(run.exit_code, 3) << run.errors;
  EXPECT_NE(run.output.find(Sjis("パレットファイルをオープンできません。\n")), std::string::npos);
  ExpectNote(run.errors, "cannot write the palette file pic.rgb: Permission denied", "0444");
  EXPECT_EQ(ReadFileBytes(dir.File("pic.rgb")), old_palette);
}

// The screen file's folder cannot be made (its parent is a regular file):
// a run that would end with 0 ends with 4; other exit codes stay.
TEST(ViewerCitizen, AnUnwrittenScreenFileTurnsExitCodeZeroIntoFour) {
  TempDir dir;
  WriteFileBytes(dir.File("pic.jpg"), SampleJpeg());
  // Cut after 400 bytes to give a run that ends with 3, the code that the unwritten screen file
  // must leave alone.
  WriteFileBytes(dir.File("truncated.jpg"), SampleJpeg().substr(0, 400));
  // A regular file where a folder is needed stops root as well, which a folder without write
  // permission would not.
  WriteFileBytes(dir.File("blocker"), "not a folder");
  const std::string screen = "MIRUKA_SCREEN=" + dir.File("blocker/screen.png");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    int exit_code;
  } cases[] = {
      {"picture kept (ESC)", {"pic"}, "\x1b", 4},
      {"picture cleared (a key)", {"pic"}, "x", 4},
      {"no key wait", {"-i0", "pic"}, "", 4},
      {"JPEG data error", {"-i0", "truncated"}, "", 3},
      {"usage", {"-?"}, "", 1},  // nothing drawn: no screen file to write
  };
  for (const Case& c : cases) {
    CitizenRun run = RunWithErrors(dir, c.args, {screen}, c.keys);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what << ": " << run.errors;
    // The notes are checked for the rows that end with 4; for the other rows the exit code alone
    // is compared.
    if (c.exit_code == 4) {
      ExpectNote(run.errors, "cannot write the screen file " + dir.File("blocker/screen.png"),
                 c.what);
      ExpectNote(run.errors, "exit code 4", c.what);
    }
  }
  // The same runs with a writable screen file end with 0.
  EXPECT_EQ(RunWithErrors(dir, {"pic"}).exit_code, 0);
}

TEST(ViewerCitizen, HelpAndVersionAreRequestsNotErrors) {
  TempDir dir;
  const std::string banner = msg::kBanner;
  CitizenRun question = RunWithErrors(dir, {"-?"});
  CitizenRun help = RunWithErrors(dir, {"--help"});
  // --help: the usage text of -?, then a summary in English that names
  // every option, the modes and the environment, in lines of 80 columns.
  ASSERT_EQ(help.output.rfind(question.output, 0), 0u);
  const std::string summary = help.output.substr(question.output.size());
  for (const char* option : {"-m<n>", "-o<n>", "-c<n>", "-p<n>", "-s<n>", "-e<n>", "-v<n>", "-j<n>",
                             "-@<n>", "-f<n>", "-z<n>", "-i<n>", "-?", "3 fit to the screen",
                             "4 quarter size", "file...", "- reads standard input",
                             "MIRUKA_CONVERT=1", "MIRUKA_KERNELS=reference", "MIRUKA_SCREEN="}) {
    EXPECT_NE(summary.find(option), std::string::npos) << option;
  }
  // The length leaves out the newline, so a line of exactly 80 characters passes. Text after the
  // last newline would not be measured.
  for (std::size_t start = 0, end; (end = summary.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << summary.substr(start, end - start);
  }
  // Bytes from 0x80 up fail whether char is signed (below ' ') or unsigned (not below 0x7F).
  // int{c} prints the number of a character that may not be printable.
  for (char c : summary) EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 0x7F)) << int{c};
  // The output is compared whole, but errors is just the beginning of standard error; left empty,
  // it means that nothing may be written there.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string output;
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, help.output, ""},
      {{"--help", "-x"}, 0, help.output, ""},
      {{"--version"}, 0, banner + "miruka 1.04\n", ""},
      {{"--version", "pic"}, 0, banner + "miruka 1.04\n", ""},
      // Only whole arguments: everything else is an option as before.
      {{"-x", "--help"}, 2, banner + Sjis("パラメタ（-x）の指定が間違っています．\n"),
       "miruka: bad argument \"-x\": no such option"},
      {{"--HELP"}, 2, banner + Sjis("パラメタ（--HELP）の指定が間違っています．\n"),
       "miruka: bad argument \"--HELP\": no such option"},
      {{"--help=1"}, 2, banner + Sjis("パラメタ（--help=1）の指定が間違っています．\n"),
       "miruka: bad argument \"--help=1\": no such option"},
      {{"--versio"}, 2, banner + Sjis("パラメタ（--versio）の指定が間違っています．\n"),
       "miruka: bad argument \"--versio\": no such option"},
  };
  // The same usage text ends with 1 when asked for by -?, but with 0 through --help.
  EXPECT_EQ(question.exit_code, 1);
  EXPECT_EQ(question.errors, "");
  for (const Case& c : cases) {
    CitizenRun run = RunWithErrors(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(run.output, c.output) << c.args[0];
    EXPECT_EQ(run.errors.rfind(c.errors, 0), 0u) << c.args[0] << ": " << run.errors;
    // An empty beginning matches any text, so the check above proves nothing for these rows and
    // silence has to be tested on its own.
    if (c.errors.empty()) {
      EXPECT_EQ(run.errors, "") << c.args[0];
    }
  }
}

}  // namespace
