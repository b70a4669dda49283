// The console's Shift-JIS to UTF-8 conversion, the choice of the encoding,
// and PrintWithName's bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"
#include "platform/os/console.h"
#include "platform/os/console_encoding.h"

namespace {

// UTF-8 form of U+FFFD, the replacement character, which the cases below expect wherever the input
// bytes make no character.
const std::string kReplacement = "\xEF\xBF\xBD";

// Feeds all pieces to one converter, so a lead byte that ends one piece is still pending when the
// next arrives. Output is appended to the same string throughout. With finish false, a pending
// byte stays out of the result.
std::string Converted(const std::vector<std::string>& pieces, bool finish = true) {
  ShiftJisToUtf8 converter;
  EXPECT_TRUE(converter.ready());
  std::string out;
  for (const std::string& piece : pieces) converter.Convert(piece.data(), piece.size(), &out);
  if (finish) converter.Finish(&out);
  return out;
}

struct ConversionCase {
  const char* what;
  std::vector<std::string> pieces;  // Shift-JIS, written one after the other
  std::string utf8;
};

// A bad pair costs only its lead byte: in 85 40 the 85 becomes U+FFFD and the 40 still comes out
// as "@", just as the line feed after 82 survives. The adjacent literals such as "A\x80" "B\xa0"
// must stay split, because B and C are hex digits and would otherwise join the escape before them.
TEST(ConsoleEncoding, ConvertsPiecesOfShiftJis) {
  const std::vector<ConversionCase> cases = {
      {"ASCII and controls pass", {"a\\~\a\n"}, "a\\~\a\n"},
      {"two-byte characters", {"\x82\xa0\x8a\xbf"}, "あ漢"},
      {"half-width katakana stay half-width", {"\xb6\xd7\xb0"}, "ｶﾗｰ"},
      {"a lead byte that ends a piece waits for the next", {"\x82", "\xa0", "x"}, "あx"},
      {"lead bytes split across three pieces", {"\x8a", "\xbf\x82", "\xa0"}, "漢あ"},
      {"bytes that start no character are shown", {"A\x80" "B\xa0" "C\xfd"},
       "A" + kReplacement + "B" + kReplacement + "C" + kReplacement},
      {"a lead byte before a line feed", {"\x82\n"}, kReplacement + "\n"},
      {"an unassigned two-byte code", {"\x85\x40!"}, kReplacement + "@!"},
      {"a lead byte at the very end", {"ok\x82"}, "ok" + kReplacement},
  };
  for (const ConversionCase& c : cases) EXPECT_EQ(Converted(c.pieces), c.utf8) << c.what;
}

TEST(ConsoleEncoding, HoldsTheLeadByteUntilFinished) {
  EXPECT_EQ(Converted({"ab\x82"}, false), "ab");
}

// Every text of the catalogue reads as it was written.
TEST(ConsoleEncoding, EveryCatalogueTextComesBackAsWritten) {
  // The source root is whatever precedes the last "/tests/" in the path the compiler was given.
  // Without that part in the path the catalogue is not found and the assertion below ends the
  // test.
  std::string source_dir = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
  std::ifstream catalogue(source_dir + "/src/messages.txt");
  ASSERT_TRUE(catalogue.good());
  int texts = 0;
  for (std::string line; std::getline(catalogue, line);) {
    // The text runs between the outermost quotes, so quotes inside it are kept, and escapes stay
    // as the characters typed in the file. Comments, empty lines and lines with fewer than two
    // quotes are skipped.
    std::size_t first = line.find('"');
    std::size_t last = line.rfind('"');
    if (line.empty() || line[0] == '#' || first == std::string::npos || first == last) continue;
    std::string text = line.substr(first + 1, last - first - 1);
    EXPECT_EQ(Converted({Sjis(text)}), text) << line;
    ++texts;
  }
  // Keeps the test from passing on a catalogue in which the loop recognised hardly any line.
  EXPECT_GT(texts, 100);
}

// The terminal cells a UTF-8 text takes: one for ASCII and half-width forms
// (U+FF61 to U+FF9F), two for the other Japanese characters.
int Cells(const std::string& utf8) {
  int cells = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    if (byte(0) < 0x80) {
      cells += 1;
      i += 1;
      continue;
    }
    EXPECT_EQ(byte(0) & 0xF0, 0xE0) << "a character outside the BMP's 3-byte range";
    // Joins the 4 + 6 + 6 payload bits. E3 81 82 gives U+3042, two cells; EF BD B6 gives U+FF76,
    // inside the half-width range, one cell.
    unsigned code = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    cells += (code >= 0xFF61 && code <= 0xFF9F) ? 1 : 2;
    i += 3;
  }
  return cells;
}

TEST(ConsoleEncoding, UsageLinesKeepTheirColumns) {
  // 74 bytes of Shift-JIS each, line feed included: as many cells in UTF-8.
  for (const char* line : {msg::kUsageMode, msg::kUsageOffset, msg::kUsageClear,
                           msg::kUsagePalette, msg::kUsageAlgorithm, msg::kUsageErrorLimit,
                           msg::kUsageCutoff, msg::kUsageRegion, msg::kUsageOutputFile,
                           msg::kUsageZoom, msg::kUsageInfo}) {
    // The line feed counts as a cell here, being below 0x80, so it is part of the 74.
    EXPECT_EQ(Cells(Converted({line})), 74) << Converted({line});
  }
}

// A null or empty forced value leaves the choice to terminal and codeset. An unknown one does too,
// but also sets a complaint.
struct ChoiceCase {
  const char* forced;
  bool terminal;
  const char* codeset;
  ConsoleEncoding expected;
  bool complaint;
};

TEST(ConsoleEncoding, ChoosesUtf8OnlyForAUtf8TerminalOrWhenForced) {
  const std::vector<ChoiceCase> cases = {
      {nullptr, true, "UTF-8", ConsoleEncoding::kUtf8, false},
      {nullptr, true, "utf8", ConsoleEncoding::kUtf8, false},
      {"", true, "UTF-8", ConsoleEncoding::kUtf8, false},
      {nullptr, false, "UTF-8", ConsoleEncoding::kShiftJis, false},  // a pipe, a file
      {nullptr, true, "ANSI_X3.4-1968", ConsoleEncoding::kShiftJis, false},
      {nullptr, true, "EUC-JP", ConsoleEncoding::kShiftJis, false},
      {"sjis", true, "UTF-8", ConsoleEncoding::kShiftJis, false},
      {"utf8", false, "ANSI_X3.4-1968", ConsoleEncoding::kUtf8, false},
      {"UTF8", false, "", ConsoleEncoding::kUtf8, false},
      {"latin1", true, "UTF-8", ConsoleEncoding::kUtf8, true},
      {"latin1", false, "UTF-8", ConsoleEncoding::kShiftJis, true},
  };
  for (const ChoiceCase& c : cases) {
    std::string complaint;
    EXPECT_EQ(DecideConsoleEncoding(c.forced, c.terminal, c.codeset, &complaint), c.expected)
        << (c.forced ? c.forced : "(unset)") << " " << c.terminal << " " << c.codeset;
    EXPECT_EQ(!complaint.empty(), c.complaint) << complaint;
  }
}

// Captured, a name passes unchanged and the rest is exactly what Print gives.
TEST(ConsoleEncoding, PrintWithNameWritesTheBytesPrintWrites) {
  // The "%" would show if the name were ever used as a format string.
  const std::string name = "\xe5\x86\x99\xe7\x9c\x9f 100%.jpg";  // UTF-8, and a "%"
  ViewerRun with_name = RunCaptured([&] {
    PrintWithName(msg::kFileName, name.c_str());
    PrintWithName(msg::kBadParameter, "-m3");
    PrintWithName("%%%s%%", "x");
  });
  ViewerRun printed = RunCaptured([&] {
    Print(msg::kFileName, name.c_str());
    Print(msg::kBadParameter, "-m3");
    Print("%%%s%%", "x");
  });
  EXPECT_EQ(with_name.output, printed.output);
  // Pins the actual bytes, since the comparison above would also hold if both functions went wrong
  // alike.
  EXPECT_EQ(with_name.output, Sjis("ファイル名 = ") + name + "\n" +
                                  Sjis("パラメタ（-m3）の指定が間違っています．\n") + "%x%");
}

}  // namespace
