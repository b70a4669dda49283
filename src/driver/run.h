// The run sequence: the command line, one or two decoding passes, the
// palette file, the end of the run.
//
// The two-pass rule: in the colour modes (0 and 2) a picture needs its
// palette before it can be drawn. When the first pass ends with the palette
// not settled (after a prescan, or when the file held no scan), the file is
// read a second time from its start with the palette settled, and that pass
// draws. The second pass reads every segment again to stay in step with the
// input, but stores nothing again except the restart interval.
#pragma once

#include "common/exit_code.h"
#include "common/fault.h"
#include "driver/viewer.h"

// The whole viewer on its command line: what main runs. Every fault of the
// run ends here (FinishRun); the result is the exit code.
ExitCode RunViewer(int argc, char** argv);

// One decoding pass over the open file: the header walk, the consumer of
// the scan, and the look for EOI after it.
Status RunPass(Viewer& viewer);

// At info level 1 or more: console mode 5, the keyboard emptied, the bell,
// a key; any key but ESC clears the screen. Then the text screen.
Status EndOfRun(Viewer& viewer);
