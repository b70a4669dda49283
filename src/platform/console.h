// Standard output of the system. Every text the viewer writes goes through
// these three services, as the MS-DOS console calls did; the bytes reach
// standard output unchanged (Shift-JIS).
#pragma once

// The formatted printer: the C printf conventions ("%d", "%u", "%X", "%s",
// widths). 16-bit values are passed promoted to int.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line printer: the text and a line feed.
void PrintLine(const char* text);

// One character.
void PutChar(int c);

// Hands everything written so far to the operating system.
void FlushConsole();
