// The platform's side of the console: the encoding standard output gets,
// and holding the text back while a picture fills the terminal.
#pragma once

#include "platform/os/console_encoding.h"

// From now on the Shift-JIS texts reach standard output in this encoding.
// Captured output (CaptureConsole) is always the Shift-JIS bytes.
void UseConsoleEncoding(ConsoleEncoding encoding);

// While held, text is kept back (nothing is lost) and only the bell goes out
// at once; releasing writes what was kept.
void HoldConsoleOutput(bool hold);

// The end of one file's text in a run of several: a lead byte still waiting
// for its second byte is shown as U+FFFD, as at the end of the output; a
// hold stays as it is.
void FinishConsoleText();

// The end of the output: a lead byte still waiting for its second byte is
// shown as U+FFFD, the hold ends and everything is written.
void FinishConsoleOutput();
