// Text that came from a file (a comment, a ZEPHA text, a file name) on its
// way to a terminal. A terminal obeys control characters: ESC and CSI
// sequences move the cursor, switch screens, set the title or make it type
// text back. Such text is therefore shown with its controls made visible,
// so that no byte of a file changes the terminal's state:
//   - C0 controls but line feed, and DEL, in caret notation: ESC is "^[",
//     BEL "^G", CR "^M", DEL "^?";
//   - on a UTF-8 terminal, a C1 control (U+0080 to U+009F) and a byte that
//     starts no valid UTF-8 character become U+FFFD;
//   - on a Shift-JIS terminal, a byte 0x80 to 0x9F that does not begin a
//     two-byte character with its trail byte becomes "?".
// Everything else, and all text on a pipe or in a file, is left as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/console_encoding.h"

// `text` in the encoding `encoding` of the terminal, with its controls shown.
std::string WithVisibleControls(std::string_view text, ConsoleEncoding encoding);
