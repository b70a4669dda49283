// Defaults, the command line and the usage text.
#pragma once

void InitDefaults();

// Fills ViewerOptions and the file name (in scratch), or ends the process.
// Returns whether a file name was named.
bool ParseCommandLine(int argc, char** argv);

void PrintUsage();

// Completes the name in scratch with ".jpg" when it has no extension and
// copies it into file_name; false when it does not fit.
bool CompleteFileName();
