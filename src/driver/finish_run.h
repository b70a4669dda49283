// The one place a run ends: a fault, or the normal end, becomes the process
// exit code here and nowhere else.
#pragma once

#include "common/exit_code.h"
#include "common/fault.h"
#include "display/fmr_display.h"

// Prints the fault's text as its printer says (nothing for a silent end).
void PrintFault(const Fault& fault);

// Prints the fault, gives the text screen back when the fault asks for it,
// and gives the exit code.
ExitCode FinishRun(const Fault& fault, Display& display);
