// The one place a run ends: a fault, or the normal end, becomes the process
// exit code here and nowhere else.
#pragma once

#include <string>

#include "common/exit_code.h"
#include "common/fault.h"
#include "display/fmr_display.h"

// Prints the fault's text as its printer says (nothing for a silent end).
void PrintFault(const Fault& fault);

// Prints the fault, gives the text screen back when the fault asks for it,
// writes the fault's English reason on standard error (for the JPEG file
// `file_name`, empty when none was named), and gives the exit code.
ExitCode FinishRun(const Fault& fault, Display& display, const std::string& file_name = {});
