// Faults as values. Nothing below the driver ends the process: a stage that
// meets a fatal condition returns a Fault saying what to print and how the
// run ends, and the driver's one exit point (FinishRun) prints it, gives the
// text screen back when the fault asks for it, and ends the process.
//
// A fault's text comes from the catalogue together with its exit code
// (messages.txt has the code beside each text that ends a run): see
// FaultText in messages.h. Beside it, FinishRun writes one English line on
// standard error saying why the run ended (driver/fault_reason.h): the
// fault carries what that line needs beyond the catalogue's text and values.
#pragma once

#include <cstdint>
#include <optional>

#include "common/exit_code.h"

// A catalogue text that ends a run, with the exit code that goes with it.
struct FaultText {
  const char* text;  // Shift-JIS
  ExitCode code;
};

// How the fault's text reaches standard output.
enum class FaultPrinter {
  kNone,       // nothing is printed (Ctrl-C, the end of palette selection)
  kFormatted,  // the formatted printer with `values`
  kLine,       // the line printer, which adds the line feed
  kWithName,   // the formatted printer, `name` as the one "%s" (a typed name)
};

struct Fault {
  ExitCode code = ExitCode::kNormal;
  FaultPrinter printer = FaultPrinter::kNone;
  const char* text = nullptr;
  int values[3] = {};         // the arguments of "%d", "%u", "%X", in order
  const char* name = nullptr; // the argument of a "%s"
  bool restores_text_screen = false;  // RestoreTextScreen before the exit
  // For the English reason on standard error:
  int64_t offset = -1;           // the byte of the JPEG file the fault was found at; -1: none
  const char* reason = nullptr;  // English words for what the text does not say; "%d" as the text's
  bool noted = false;            // the platform layer has already written the reason
};

// What an operation that may fail returns: no value when it went well.
using Status = std::optional<Fault>;

// A fault in the JPEG data or the display once parsing has begun: printed
// with the formatted printer, then the text screen is restored.
inline Fault RunFault(const FaultText& text, int value = 0, int second = 0, int third = 0) {
  return Fault{text.code, FaultPrinter::kFormatted, text.text, {value, second, third}, nullptr, true};
}

// The same through the line printer (the read buffer's two messages).
inline Fault RunLineFault(const FaultText& text) {
  return Fault{text.code, FaultPrinter::kLine, text.text, {}, nullptr, true};
}

// A fault before the JPEG data is parsed or after the display is given back
// (command line, palette file): printed, no RestoreTextScreen.
inline Fault EarlyFault(const FaultText& text, int value = 0) {
  return Fault{text.code, FaultPrinter::kFormatted, text.text, {value, 0, 0}, nullptr, false};
}

// A command-line fault that shows what the user typed.
inline Fault NamedFault(const FaultText& text, const char* name) {
  return Fault{text.code, FaultPrinter::kWithName, text.text, {}, name, false};
}

// An end without a message: Ctrl-C while drawing restores the text screen
// (restores = true); palette selection's stop for too many colours does not.
inline Fault SilentEnd(ExitCode code, bool restores) {
  return Fault{code, FaultPrinter::kNone, nullptr, {}, nullptr, restores};
}

// The fault found at byte `offset` of the JPEG file.
inline Fault AtByte(int64_t offset, Fault fault) {
  fault.offset = offset;
  return fault;
}

// The fault with English words on what was wrong (static text, which may
// show the values as the catalogue's text does).
inline Fault Because(const char* reason, Fault fault) {
  fault.reason = reason;
  return fault;
}

// The fault whose reason the platform layer has written on standard error.
inline Fault AlreadyNoted(Fault fault) {
  fault.noted = true;
  return fault;
}
