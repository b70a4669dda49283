// Why a run ended, in English: FinishRun writes one line "miruka: ..." on
// standard error beside the catalogue's message on standard output, which
// stays as it is. Every fault that ends a run has its reason: what was
// wrong, and for the JPEG data at which byte of the file; a command-line
// fault names the argument and what was expected. The texts of these lines
// are written here and in the command line's table of options.
#pragma once

#include <string>

#include "common/fault.h"

// The reason for `fault` without the "miruka: " in front; `file_name` is the
// JPEG file of the run (empty when none was named yet). Empty for an end that
// is no failure (Ctrl-C while drawing, the usage text) and for a fault whose
// reason the platform layer wrote where it met it (a file that cannot be
// opened, read or written).
std::string FaultReason(const Fault& fault, const std::string& file_name);

// Writes the reason on standard error. For an error in the JPEG data of a
// file that is of a coding the viewer does not decode, or no JPEG file at
// all, the note on the file takes the place of the reason.
void ReportFaultReason(const Fault& fault, const std::string& file_name);
