// Text from a file shown on a terminal: controls in caret notation, C1
// controls and broken characters replaced, every character a terminal only
// prints left as it is, in each console encoding.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/visible_controls.h"

namespace {

// Feeds tables of byte strings to WithVisibleControls, one table per console encoding, and
// compares the whole returned string, so a lost or extra byte fails too. A mismatch doesn't stop
// the later rows; the label names the failing one.
struct ShownCase {
  const char* what;
  // A std::string can hold a NUL: the row ending in \0 passes its length, 9, since a plain literal
  // would stop there.
  std::string text;
  std::string shown;
};

TEST(VisibleControls, Utf8Terminal) {
  // Each byte of a malformed sequence gets its own U+FFFD, so E0 82 9B yields three, but the
  // well-formed C1 character C2 9B yields one.
  const ShownCase cases[] = {
      {"printable ASCII and line feed", "a b~\n", "a b~\n"},
      {"C0 controls and DEL", std::string("\x1b[2J\x07\r\t\x7f\0", 9), "^[[2J^G^M^I^?^@"},
      {"two-, three- and four-byte characters", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80",
       "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"C1 controls as characters", "\xc2\x9b" "2J\xc2\x80\xc2\x9f\xc2\xa0",
       "\xef\xbf\xbd" "2J\xef\xbf\xbd\xef\xbf\xbd\xc2\xa0"},
      {"raw 8-bit CSI and stray continuation", "\x9b" "2J\xbf", "\xef\xbf\xbd" "2J\xef\xbf\xbd"},
      {"overlong forms and surrogates", "\xc1\x9b\xe0\x82\x9b\xed\xa0\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a character cut by the end", "a\xe6\x97", "a\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(WithVisibleControls(c.text, ConsoleEncoding::kUtf8), c.shown) << c.what;
  }
}

TEST(VisibleControls, ShiftJisTerminal) {
  // Context decides 0x9B: after E0 it is a trail byte and stays, but before '2' (0x32, below the
  // trail range) it becomes '?'.
  const ShownCase cases[] = {
      {"C0 controls and DEL", "\x1b]0;t\x07\x7f\n", "^[]0;t^G^?\n"},
      {"two-byte characters, trail bytes 0x80-0x9F included", "\x83\x74\x83\x40\x93\xfa\xe0\x9b",
       "\x83\x74\x83\x40\x93\xfa\xe0\x9b"},
      {"half-width katakana", "\xb1\xdf", "\xb1\xdf"},
      {"8-bit CSI with no trail byte", "\x9b" "2J", "?2J"},
      {"0x80 and a lead byte at the end", "\x80" "a\x81", "?a?"},
      {"a lead byte before a control", "\x81\x1b", "?^["},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(WithVisibleControls(c.text, ConsoleEncoding::kShiftJis), c.shown) << c.what;
  }
}

}  // namespace
