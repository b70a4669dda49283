// Defaults, the command line and the usage text.
#pragma once

// Clears the program state and sets the option defaults.
void InitDefaults();

// Fills ViewerOptions and copies the file name into scratch, or ends the
// process on the first faulty argument (or -?). Returns the index in argv of
// the file name, or 0 when none was named.
int ParseCommandLine(int argc, char** argv);

void PrintUsage();

// Completes the name in scratch with ".jpg" when it has no extension and
// copies it into file_name; false when the result does not fit file_name.
bool CompleteFileName();

// Whether the name in `name` (scanned byte by byte) holds an extension dot:
// the position of the last "." that no ":", "\" or "/" follows, or -1.
int ExtensionDotPosition(const char* name);
