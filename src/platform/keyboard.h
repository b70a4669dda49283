// The keyboard. Both services are also the points where a pending Ctrl-C is
// acted on, as MS-DOS does inside its keyboard calls (see interrupt.h).
#pragma once

inline constexpr int kEscapeKey = 27;
// What ReadKey gives at the end of standard input: a key other than ESC.
inline constexpr int kEndOfInputKey = 13;

// The keyboard-status poll: whether a key is waiting. When standard input is
// not a terminal nothing is ever waiting.
bool KeyWaiting();

// Reads one key without echo. On a terminal the line discipline is set to
// non-canonical, no-echo for the read and restored afterwards; otherwise a
// key is the next byte of standard input, and the end of input gives
// kEndOfInputKey, so that nothing ever hangs.
int ReadKey();
