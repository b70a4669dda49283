#include "driver/finish_run.h"

#include "driver/fault_reason.h"
#include "platform/os/console.h"

void PrintFault(const Fault& fault) {
  switch (fault.printer) {
    case FaultPrinter::kNone:
      return;
    case FaultPrinter::kFormatted:
      Print(fault.text, fault.values[0], fault.values[1], fault.values[2]);
      return;
    case FaultPrinter::kLine:
      PrintLine(fault.text);
      return;
    case FaultPrinter::kWithName:
      PrintWithName(fault.text, fault.name);
      return;
  }
}

ExitCode FinishRun(const Fault& fault, Display& display, const std::string& file_name) {
  PrintFault(fault);
  if (fault.restores_text_screen) RestoreTextScreen(display);
  // With the text screen back (a terminal view has given the terminal back)
  // and the message written, the reason follows it.
  FlushConsole();
  ReportFaultReason(fault, file_name);
  return fault.code;
}
