// Standard output of the system. Every text the viewer writes goes through
// these services, as the MS-DOS console calls did. The viewer's texts are
// Shift-JIS; how they reach standard output (unchanged, or converted for a
// UTF-8 terminal) is the console's business (console_control.h).
#pragma once

// The formatted printer: the C printf conventions ("%d", "%u", "%X", "%s",
// widths). 16-bit values are passed promoted to int.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The formatted printer for a format whose one "%s" stands for a name the
// user typed (a file name, an argument): the name is already in the
// terminal's own encoding and goes out unchanged, the rest as Print writes
// it. The format holds no conversion but that "%s" (and "%%"). A name may
// come from a folder's listing (a shell's pattern): on a terminal its
// controls are shown, as those of text from a file (visible_controls.h).
void PrintWithName(const char* format, const char* name);

// The formatted printer for a format whose one "%s" stands for text from the
// JPEG file (a comment, a ZEPHA text): Shift-JIS, converted as the system's
// own texts are; on a terminal its controls are shown, never obeyed
// (visible_controls.h). The format is as for PrintWithName.
void PrintWithFileText(const char* format, const char* text);

// The line printer: the text and a line feed.
void PrintLine(const char* text);

// One character.
void PutChar(int c);

// Hands everything written so far to the operating system.
void FlushConsole();
