// The input shapes of the fuzz targets, shared by the libFuzzer entry points
// (fuzz/*_fuzzer.cpp) and the regression replay (tests/unit), so that every
// input a campaign kept is run the same way in both CI builds.
//
// Each entry runs one input to its end and checks what must hold for every
// input; a violation calls std::abort, which both libFuzzer and the test
// runner report.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole viewer in-process. The first kViewerHeaderBytes bytes choose the
// run (fuzz_inputs.cpp, ViewerRunOfInput, says byte by byte): the options,
// the key, the screen size (-m3 and -m4 among the modes), the palette file (absent, 48 bytes, short, long),
// the screen file (absent, a screen of this size, one of the other size,
// arbitrary bytes), which platform call fails and when, the console
// (captured, a pipe and a file, pseudo-terminals),
// MIRUKA_CONVERT, the platform's start-up and its console encoding, Ctrl-C
// as a signal at a key check, and a problem with one of the files (a
// folder, a FIFO, a device, a link or a loop of links, a permission
// refused), the screen file's place and Ctrl-Z at a key check; the palette
// and screen bytes follow, the rest is the JPEG file. Checks: the exit code is
// one of the system's; no file of the folder changes but the screen file
// (then a whole screen file) and the palette file on -f1 (then 48 bytes); no
// temporary file is left.
inline constexpr std::size_t kViewerHeaderBytes = 12;
int RunViewerOnInput(const uint8_t* data, std::size_t size);

// The viewer input's options, key, screen size, palette file and JPEG file
// (the header as above; the process around the run, the screen file and its
// place left as the harness has them) run once with the reference kernels
// and once with each set of vector kernels MIRUKA_KERNELS can choose on this
// processor. Checks that every set ends with the same exit code, output,
// screen and files as the reference.
int RunKernelSetsOnInput(const uint8_t* data, std::size_t size);

// The command line: the input split at line feeds into at most 16
// arguments, run in a folder holding a.jpg and a.rgb, with a.jpg on
// standard input (a picture named "-"). Checks the exit code
// and that a.jpg and a.rgb are untouched unless -f1 named a.
int RunCommandLineOnInput(const uint8_t* data, std::size_t size);

// The console's Shift-JIS to UTF-8 conversion: the first byte seeds the
// split of the rest into pieces. Checks that the pieces give exactly what
// the whole gives, and that the result is valid UTF-8.
void RunConsoleConversionOnInput(const uint8_t* data, std::size_t size);

// The screen-file loader on arbitrary bytes. Checks that a screen it
// accepts has a screen's size, indices below 16 and 4-bit registers, and
// that a rejected file leaves the screen as it was.
void RunScreenFileOnInput(const uint8_t* data, std::size_t size);

// The lossless conversion (MIRUKA_CONVERT=1) on one file of arbitrary bytes,
// with a coefficient limit lower than the viewer's so that each input stays
// quick. Checks that it ends as not needed, converted, too large or failed
// (then with a reason), and that a converted stream is a sequential Huffman
// file.
void RunConversionOnInput(const uint8_t* data, std::size_t size);

// The emulated BIOS on arbitrary calls, at most 64: each call takes 45
// bytes of the input (the interrupt: graphics, console, system query or
// another; AH, AL, BX, CX, DX, SI, DI, DI taken modulo the segment's size;
// then 32 bytes written into the 256-byte data segment at DI). Checks that every
// call returns, and that the screen keeps a screen's size, indices below
// 16 and 4-bit registers.
void RunBiosCallsOnInput(const uint8_t* data, std::size_t size);

// The terminal presenter's questions answered by arbitrary replies: the
// first byte chooses whether the kitty query is asked, the multiplexer, the
// colours the terminal's description offers and its system colours; the
// rest is the reply, put on a pseudo-terminal before the graphics question
// is asked there, and read as tmux's answer about its client and as 16
// screen colours to find stand-ins for. Checks that the question finds in
// the reply what parsing the whole reply finds (a reply of one read), and
// an answer only where the whole has one; that every stand-in is an index
// of the palette chosen.
void RunTerminalRepliesOnInput(const uint8_t* data, std::size_t size);

// The window presenter on SDL's dummy video driver: the first byte chooses
// the screen size (bit 0: 1120 x 750, else 640 x 400); then up to 256 steps
// of 4 bytes, each an event put on SDL's queue (quit, a window event, a key
// pressed or let go with its modifiers) or a turn of the presentation (a
// service, a show, its keys and close request taken) or a change of the
// screen (pixels, a register, a scroll, the console mode). Checks what the
// sanitizers check.
void RunWindowEventsOnInput(const uint8_t* data, std::size_t size);

// The terminal presenter drawing into a pseudo-terminal as standard output:
// the first byte chooses the screen size (bit 0), TERM (bits 1-3: 256
// colours, 16, the Linux console, none, direct colour, screen's, tmux's,
// unset), COLORTERM=truecolor (bit 4) and XTERM_VERSION (bit 5); the next
// three the terminal's size in cells and pixels; then the steps above, one
// of them a resize (a new size and SIGWINCH). The terminal is not asked
// (the process has no controlling terminal then); its answers are
// terminal_reply's. Checks what the sanitizers check.
void RunTerminalViewOnInput(const uint8_t* data, std::size_t size);
