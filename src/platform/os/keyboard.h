// The keyboard. Both services are also the points where a pending Ctrl-C is
// noticed, as MS-DOS does inside its keyboard calls (see interrupt.h): while
// a break request is pending they return at once, KeyWaiting with false and
// ReadKey with kBreakKey, and the caller takes the request.
#pragma once

inline constexpr int kEscapeKey = 27;
// What ReadKey gives at the end of standard input: a key other than ESC.
inline constexpr int kEndOfInputKey = 13;
// What a key that sends more than one character (arrows, function keys)
// reads as: the first of the two characters of an MS-DOS extended key.
inline constexpr int kExtendedKeyPrefix = 0;
// What ReadKey gives when Ctrl-C ended the wait.
inline constexpr int kBreakKey = -1;
// What ReadKey gives when no key can come: the window that was to give the
// keys lost its display, and standard input, not a terminal, has ended.
inline constexpr int kNoKeySourceKey = -2;

// The keyboard-status poll: whether a key is waiting, typed into the
// terminal or into the window that shows the screen (presenter.h). When
// standard input is not a terminal only the window's keys are ever waiting.
// The poll is also the presenter's turn to show what was drawn, and a window
// closed meanwhile counts as Ctrl-C here.
bool KeyWaiting();

// Reads one key without echo. While a window shows the screen, keys come
// from it or from standard input, whichever has one first; closing the
// window gives kEscapeKey (the picture stays), and the end of a standard
// input that is not a terminal (a launcher's /dev/null, an emptied pipe) is
// no key while the window can give one. Once the window's display has gone
// away, such an input's end gives kNoKeySourceKey. On a terminal the line
// discipline is set to non-canonical, no-echo for the read and restored
// afterwards; without a window, a key is the next byte of standard input
// that is not a terminal, and the end of input gives kEndOfInputKey, so that
// nothing ever hangs; so does a standard input that gives nothing any more
// (a read error, a descriptor closed or invalid), once, without waiting.
// While the read waits, the window's title says what the keys do.
int ReadKey();

// Standard input holds a picture (the file "-"): from now on keys come from
// the window, or else from the controlling terminal (/dev/tty), never from
// standard input. With neither, a key read gives kEndOfInputKey at once.
void KeepKeysOffStandardInput();
