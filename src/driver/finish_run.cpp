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
  ReportFaultReason(fault, file_name);
  if (fault.restores_text_screen) RestoreTextScreen(display);
  return fault.code;
}
