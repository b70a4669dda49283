// The golden cases of tests/golden/cases.txt: each runs the real binary on a
// committed fixture and holds it to the results kept in tests/golden/expected
// (made by regenerate.sh): the exit code, every byte of standard output, the
// screen file's size, pixel indices and 16 registers, and the palette file.
//
// On a mismatch the case's actual results, the expected screen and a
// difference picture are written to a folder that is kept (under
// $TEST_UNDECLARED_OUTPUTS_DIR when set, else beside the viewer binary in
// golden-failures/<case>/), and the report names the folder and the first
// difference.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/blackbox_support.h"
#include "harness.h"
#include "screen_png.h"

namespace {

namespace fs = std::filesystem;

// Table() parses cases.txt once, and both the parameterised suite and GoldenTable work from that
// one result. GoogleTest asks for the parameters while it registers tests, before any test can
// report a failure, so parse problems are kept as text and raised later by GoldenTable. A Golden
// test copies its fixture into a temporary folder, runs the viewer there, and collects each
// mismatch as a string instead of stopping at the first. Evidence files and the single combined
// failure are produced only when that list is not empty.
const fs::path kGoldenDir = fs::path(MIRUKA_SOURCE_DIR) / "tests" / "golden";

// One parsed row of the table. The name serves both as the test's name and as the base of its
// expected files, while fixture and palette_file are file names inside the fixtures folder.
struct GoldenCase {
  int line = 0;  // in cases.txt
  std::string name;
  std::string fixture;
  std::vector<std::string> options;
  std::string keys;
  std::vector<std::string> environment;  // NAME=VALUE
  std::string palette_file;              // a fixture copied to <stem>.rgb, or empty
  std::string comment;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// must stay in the same namespace as GoldenCase. Without it a failing case would be shown as a
// dump of raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name << " (cases.txt line " << c.line << ": " << c.fixture;
  for (const std::string& o : c.options) *os << " " << o;
  *os << ")";
}

// Carriage returns are stripped too, so a table saved with CRLF line ends parses the same. Blank
// text has to return early, because substr throws when its start is npos. For "  a b\r" the first
// kept position is 2 and the last is 4, which gives 4 - 2 + 1 = 3 characters.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits at whitespace with no quoting, so one option or environment entry cannot contain a space.
// A lone "-" stands for an empty list; a "-" beside other words is kept as a word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() == 1 && words[0] == "-") words.clear();
  return words;
}

struct CaseTable {
  std::vector<GoldenCase> cases;
  std::vector<std::string> problems;  // lines that are not a well-formed case
};

// Reads cases.txt: "name | fixture | options | keys | environment | palette
// file | comment", blank lines and lines beginning with # passed over.
CaseTable ReadCaseTable() {
  CaseTable table;
  std::ifstream in(kGoldenDir / "cases.txt");
  if (!in) {
    table.problems.push_back("cannot read " + (kGoldenDir / "cases.txt").string());
    return table;
  }
  // Counts blank and comment lines as well, so the number matches what an editor shows.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream row(line);
    // getline yields no field for an empty tail: a row that ends right after its sixth bar has six
    // fields and is rejected, while a single space after that bar makes a seventh, empty one. A
    // comment cannot itself contain a bar.
    for (std::string field; std::getline(row, field, '|');) fields.push_back(Trim(field));
    std::string where = "cases.txt line " + std::to_string(number) + ": ";
    if (fields.size() != 7) {
      table.problems.push_back(where + "has " + std::to_string(fields.size()) +
                               " fields, not 7");
      continue;
    }
    GoldenCase c;
    c.line = number;
    c.name = fields[0];
    c.fixture = fields[1];
    c.options = Words(fields[2]);
    // ESC becomes the single byte 0x1B and none leaves the keys empty. Other text is taken as
    // written; its length is checked further down.
    if (fields[3] == "ESC") {
      c.keys = "\x1b";
    } else if (fields[3] != "none") {
      c.keys = fields[3];
    }
    c.environment = Words(fields[4]);
    if (fields[5] != "-") c.palette_file = fields[5];
    c.comment = fields[6];
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 0x7F.
    bool identifier = !c.name.empty() && std::all_of(c.name.begin(), c.name.end(), [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
    });
    // Compares with accepted cases only, so the first use of a name stands and the later one is
    // reported.
    bool repeated = std::any_of(table.cases.begin(), table.cases.end(),
                                [&](const GoldenCase& other) { return other.name == c.name; });
    if (fields[3].size() != 1 && fields[3] != "ESC" && fields[3] != "none") {
      table.problems.push_back(where + "keys must be ESC, none or one character");
    }
    // A name that cannot be a test name, or a repeated one, would stop the
    // whole test binary: such a line is reported instead of run.
    if (!identifier) {
      table.problems.push_back(where + "name '" + c.name + "' is not [A-Za-z0-9_]+");
    } else if (repeated) {
      table.problems.push_back(where + "name '" + c.name + "' is used twice");
    } else {
      table.cases.push_back(c);
    }
  }
  return table;
}

// Built on first use and kept until the process ends, so references to its cases stay valid
// whichever caller comes first.
const CaseTable& Table() {
  static const CaseTable table = ReadCaseTable();
  return table;
}

// Built from the case's name rather than its fixture, so several cases can share a fixture and
// still keep separate results. A case named wide with the suffix ".screen.png" gives
// expected/wide.screen.png.
std::string Expected(const GoldenCase& c, const std::string& suffix) {
  return (kGoldenDir / "expected" / (c.name + suffix)).string();
}

// Removes only the last extension: "a.b.jpg" gives "a.b".
std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

// Makes the run's folder the current directory, so the viewer is given the
// fixture's bare name and prints it as a user's run would.
class ScopedWorkingDirectory {
 public:
  // The old folder is remembered before the change. The current directory belongs to the whole
  // process, so an instance should live no longer than the run that needs it.
  explicit ScopedWorkingDirectory(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedWorkingDirectory() {
    // The error_code overload is used because an exception leaving a destructor would terminate
    // the test binary.
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  fs::path old_;
};

// The environment of a case: the fixed settings, each replaced by the
// case's own value of the same name.
std::vector<std::string> CaseEnvironment(const GoldenCase& c) {
  // A map keeps one value for each name and lists them in sorted order, so the environment is
  // built the same way every time.
  std::map<std::string, std::string> vars = {{"MIRUKA_CONSOLE", "sjis"},
                                             {"MIRUKA_SCREEN_SIZE", "1120x750"}};
  for (const std::string& entry : c.environment) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c". An entry without '=' sets that name to
    // an empty value, since substr up to npos takes the whole entry as the name.
    std::size_t eq = entry.find('=');
    vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

// Bytes shown readably: printable ASCII as is, anything else as \xNN.
std::string Escaped(const std::string& bytes) {
  std::string out;
  // Reading the bytes as unsigned keeps 0xE0 from being sign-extended and printed as FFFFFFE0. The
  // backslash is escaped as well, so a literal "\x0A" in the output cannot be mistaken for a
  // newline.
  for (unsigned char ch : bytes) {
    if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    }
  }
  return out;
}

// Gives the line holding the offset, with its newline. The backward search starts one before the
// offset, so a newline counts as part of the line it ends: in "ab\ncd", offset 2 gives "ab\n" and
// offset 3 gives "cd". Offset 0 is handled apart, because a newline at position 0 would otherwise
// be taken as the end of an earlier line. An offset equal to the size is allowed and may give an
// empty string.
std::string LineAt(const std::string& text, std::size_t offset) {
  std::size_t begin = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  begin = (begin == std::string::npos || offset == 0) ? 0 : begin + 1;
  std::size_t end = text.find('\n', offset);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
}

// Where the first difference of two byte strings lies, with its lines.
std::string DescribeOutputDifference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  int line = 1 + static_cast<int>(std::count(expected.begin(), expected.begin() + at, '\n'));
  std::ostringstream report;
  report << "standard output differs at byte " << at << " (line " << line << "); expected "
         << expected.size() << " bytes, got " << actual.size() << "\n  expected line: "
         << Escaped(LineAt(expected, std::min(at, expected.size()))) << "\n  actual line:   "
         << Escaped(LineAt(actual, std::min(at, actual.size())));
  return report.str();
}

// The folder kept for a failing case's evidence.
fs::path EvidenceFolder(const GoldenCase& c) {
  const char* outputs = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  // A variable that is set but empty counts as unset. Each case gets a subfolder of its own, so
  // clearing one case's evidence leaves the others alone.
  fs::path base = outputs != nullptr && *outputs != '\0'
                      ? fs::path(outputs)
                      : fs::path(MIRUKA_BINARY).parent_path() / "golden-failures";
  return base / c.name;
}

// An RGB PNG of the two screens compared: equal pixels dimmed to a third of
// the expected colour, differing pixels bright red; rows only one screen
// has are blue.
bool WriteDifferencePicture(const std::string& path, const ScreenPng& expected,
                            const ScreenPng& actual) {
  // The picture covers the larger extent in each direction, so neither screen is cropped.
  int width = std::max(expected.width, actual.width);
  int height = std::max(expected.height, actual.height);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      png_byte* p = &row[static_cast<std::size_t>(x) * 3];
      bool in_expected = x < expected.width && y < expected.height;
      bool in_actual = x < actual.width && y < actual.height;
      // Blue remains for a pixel that lies outside either screen, in extra columns as well as
      // extra rows. The bounds are tested before at() is called, so neither screen is read outside
      // its size.
      std::array<int, 3> colour = {0, 0, 255};
      if (in_expected && in_actual && expected.at(x, y) != actual.at(x, y)) {
        colour = {255, 0, 0};
      } else if (in_expected && in_actual) {
        // The palette holds three bytes for each entry, so index 5 starts at byte 15. Entries
        // beyond its end are drawn black. Dividing by 3 caps an equal pixel at 85, so it cannot be
        // confused with the bright red of a difference.
        std::size_t entry = 3u * expected.at(x, y);
        for (std::size_t k = 0; k < 3; ++k) {
          colour[k] = entry + k < expected.palette.size() ? expected.palette[entry + k] / 3 : 0;
        }
      }
      for (std::size_t k = 0; k < 3; ++k) p[k] = static_cast<png_byte>(colour[k]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may be written only at the close, so a full disk can first show up here.
  return std::fclose(file) == 0;
}

// Dividing by 17 turns an 8-bit component into a level from 0 to 15: 255 gives 15 and 136 gives 8.
// Values that are not multiples of 17 round down, so two palettes that differ can print alike. An
// incomplete last triple is left out.
std::string DescribeRegisters(const std::vector<uint8_t>& palette) {
  std::ostringstream out;
  for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
    out << (i == 0 ? "" : " ") << static_cast<int>(palette[i] / 17) << ","
        << static_cast<int>(palette[i + 1] / 17) << "," << static_cast<int>(palette[i + 2] / 17);
  }
  return out.str();
}

// Compares two screens; empty when they agree, else what differs first.
std::string CompareScreens(const ScreenPng& expected, const ScreenPng& actual) {
  std::ostringstream report;
  if (actual.width != expected.width || actual.height != expected.height) {
    report << "screen size " << actual.width << " x " << actual.height << ", expected "
           << expected.width << " x " << expected.height << "\n";
  }
  if (actual.color_type != expected.color_type || actual.bit_depth != expected.bit_depth) {
    report << "screen file colour type " << actual.color_type << " depth " << actual.bit_depth
           << ", expected " << expected.color_type << " depth " << expected.bit_depth << "\n";
  }
  if (actual.palette != expected.palette) {
    // Advances over whole entries that agree, and stops at the first that differs or where the
    // shorter palette ends. With 48 and 45 bytes that agree as far as they go, it ends at 15, the
    // first entry only one of them has.
    int first = 0;
    while (3u * first + 2 < std::min(actual.palette.size(), expected.palette.size()) &&
           std::equal(actual.palette.begin() + 3 * first, actual.palette.begin() + 3 * first + 3,
                      expected.palette.begin() + 3 * first)) {
      ++first;
    }
    report << "registers differ from entry " << first << " (levels r,g,b)\n  expected: "
           << DescribeRegisters(expected.palette)
           << "\n  actual:   " << DescribeRegisters(actual.palette) << "\n";
  }
  // Pixels are compared only when the sizes agree, since the same coordinates must be valid in
  // both screens.
  if (actual.width == expected.width && actual.height == expected.height) {
    long differing = 0;
    int first_x = -1;
    int first_y = -1;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        if (expected.at(x, y) == actual.at(x, y)) continue;
        // The old count is tested, so only the first mismatch sets the position; the scan goes row
        // by row, which makes it the topmost one and the leftmost in its row.
        if (differing++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    }
    if (differing > 0) {
      report << differing << " pixels differ; the first at (" << first_x << ", " << first_y
             << "): index " << static_cast<int>(actual.at(first_x, first_y)) << ", expected "
             << static_cast<int>(expected.at(first_x, first_y)) << "\n";
    }
  }
  return report.str();
}

// Prints raw byte values, not levels, with a space between triples: bytes 1, 2, 3, 4 give "1,2,3
// 4". Going through uint8_t keeps bytes from 0x80 up positive, and the int makes the stream print
// a number instead of a character.
std::string DescribePaletteFile(const std::string& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i == 0 ? "" : (i % 3 == 0 ? " " : ","))
        << static_cast<int>(static_cast<uint8_t>(bytes[i]));
  }
  return out.str();
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesItsExpectedRun) {
  const GoldenCase& c = GetParam();
  // Attaches the table's comment to any failure reported in this test.
  SCOPED_TRACE(c.comment);
  TempDir dir;
  fs::copy_file(kGoldenDir / "fixtures" / c.fixture, dir.File(c.fixture));
  // Named after the fixture, not after palette_file, so a palette fixture of any name lands beside
  // the picture under its stem.
  const std::string palette_name = Stem(c.fixture) + ".rgb";
  if (!c.palette_file.empty()) {
    fs::copy_file(kGoldenDir / "fixtures" / c.palette_file, dir.File(palette_name));
  }
  ASSERT_TRUE(FileExists(Expected(c, ".out"))) << "no expected results: run regenerate.sh";
  const std::string expected_output = ReadFileBytes(Expected(c, ".out"));
  // stoi stops at the first character that is not a digit, so a newline at the end of the file
  // does no harm.
  const int expected_exit = std::stoi(ReadFileBytes(Expected(c, ".exit")));

  std::vector<std::string> args = c.options;
  args.push_back(c.fixture);
  // The lambda ends the directory change as soon as the run is over, even if it throws, and still
  // lets the result be const.
  const BlackBoxRun run = [&] {
    ScopedWorkingDirectory in_dir(dir.path());
    return RunMiruka(dir, args, c.keys, CaseEnvironment(c));
  }();
  // Cleared before anything is compared, so a case that now passes leaves no stale folder behind.
  const fs::path evidence = EvidenceFolder(c);
  fs::remove_all(evidence);  // what an earlier failing run left

  std::vector<std::string> failures;
  if (run.exit_code != expected_exit) {
    failures.push_back("exit code " + std::to_string(run.exit_code) + ", expected " +
                       std::to_string(expected_exit));
  }
  if (run.output != expected_output) {
    failures.push_back(DescribeOutputDifference(expected_output, run.output));
  }

  // Whether the expected file exists is itself part of the expectation: without one, a screen file
  // left by the run is a failure.
  const bool screen_expected = FileExists(Expected(c, ".screen.png"));
  bool screen_differs = false;
  if (screen_expected != run.screen.ok) {
    failures.push_back(screen_expected ? "the run left no readable screen file"
                                       : "the run left a screen file where none is expected");
    // Stays false when the run left no readable screen, so the evidence step below does not try to
    // copy one.
    screen_differs = run.screen.ok;
  } else if (screen_expected) {
    std::string difference = CompareScreens(ReadScreenPng(Expected(c, ".screen.png")), run.screen);
    if (!difference.empty()) {
      failures.push_back(difference);
      screen_differs = true;
    }
  }

  const bool palette_expected = FileExists(Expected(c, ".rgb"));
  // A palette copied in before the run counts as present too, so such a case needs an expected
  // .rgb unless the run removes the file.
  const bool palette_present = FileExists(dir.File(palette_name));
  std::string palette_bytes = palette_present ? ReadFileBytes(dir.File(palette_name)) : "";
  if (palette_expected != palette_present) {
    failures.push_back(palette_expected
                           ? "no palette file " + palette_name + " after the run"
                           : "a palette file " + palette_name + " where none is expected");
  } else if (palette_expected && palette_bytes != ReadFileBytes(Expected(c, ".rgb"))) {
    failures.push_back("palette file " + palette_name + " differs\n  expected: " +
                       DescribePaletteFile(ReadFileBytes(Expected(c, ".rgb"))) +
                       "\n  actual:   " + DescribePaletteFile(palette_bytes));
  }

  if (failures.empty()) return;
  fs::create_directories(evidence);
  WriteFileBytes((evidence / "actual.out").string(), run.output);
  WriteFileBytes((evidence / "actual.exit").string(), std::to_string(run.exit_code) + "\n");
  if (palette_present) WriteFileBytes((evidence / "actual.rgb").string(), palette_bytes);
  if (screen_differs) {
    fs::copy_file(dir.File("screen.png"), evidence / "actual.png",
                  fs::copy_options::overwrite_existing);
    // The difference picture needs both screens, so an unexpected screen is kept as actual.png
    // alone.
    if (screen_expected) {
      fs::copy_file(Expected(c, ".screen.png"), evidence / "expected.png",
                    fs::copy_options::overwrite_existing);
      WriteDifferencePicture((evidence / "difference.png").string(),
                             ReadScreenPng(Expected(c, ".screen.png")), run.screen);
    }
  }
  std::string report;
  // CompareScreens ends its text with a newline and the other messages do not, so one is added
  // only where it is lacking. No empty string is ever stored, which back() relies on.
  for (const std::string& f : failures) report += "- " + f + (f.back() == '\n' ? "" : "\n");
  ADD_FAILURE() << "golden case " << c.name << " (cases.txt line " << c.line << ") differs:\n"
                << report << "actual results kept in " << evidence.string()
                << (screen_differs && screen_expected
                        ? " (actual.png, expected.png, difference.png: red = differing pixel)"
                        : "");
}

// GoogleTest requires generated names to be unique and made of letters, digits and underscores;
// ReadCaseTable admits only such names to cases.
INSTANTIATE_TEST_SUITE_P(, Golden, testing::ValuesIn(Table().cases),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

// The table itself: every line a well-formed case with a unique name, each
// with its fixture, palette file and expected results present.
TEST(GoldenTable, EveryLineIsARunnableCase) {
  const CaseTable& table = Table();
  for (const std::string& problem : table.problems) ADD_FAILURE() << problem;
  // An empty table would give the suite above nothing to check, so it counts as a failure here.
  EXPECT_FALSE(table.cases.empty());
  for (const GoldenCase& c : table.cases) {
    EXPECT_TRUE(FileExists((kGoldenDir / "fixtures" / c.fixture).string())) << c.name;
    if (!c.palette_file.empty()) {
      EXPECT_TRUE(FileExists((kGoldenDir / "fixtures" / c.palette_file).string())) << c.name;
    }
    // Only these two results are required. A missing .screen.png or .rgb is legitimate, because it
    // says the run must leave no such file.
    EXPECT_TRUE(FileExists(Expected(c, ".out"))) << c.name;
    EXPECT_TRUE(FileExists(Expected(c, ".exit"))) << c.name;
  }
}

}  // namespace
