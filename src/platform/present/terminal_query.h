// Which pictures a terminal can show beyond character symbols. The terminal
// is asked, not guessed from TERM: a kitty graphics query (answered only by
// terminals that have the protocol) followed by the primary device
// attributes request (DA1, answered by every VT-style terminal; attribute 4
// is sixel graphics). The DA1 answer ends the wait; a terminal that answers
// nothing costs the timeout, and an answer that cannot be read counts as
// "symbols only".
#pragma once

#include <string>

struct TerminalGraphics {
  bool kitty = false;
  bool sixel = false;
  bool answered = false;  // a complete DA1 answer was seen
};

// What the bytes a terminal sent back say. Bytes before, between and after
// the answers (keys typed meanwhile) are passed over.
TerminalGraphics ParseGraphicsAnswer(const std::string& answer);

// Asks the terminal on `fd` (open for reading and writing), waiting at most
// `timeout_milliseconds` in all. `ask_kitty` false leaves out the kitty
// query (a multiplexer such as tmux would take it for a title).
TerminalGraphics QueryTerminalGraphics(int fd, bool ask_kitty, int timeout_milliseconds);
