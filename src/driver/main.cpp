#include <new>

#include "common/exit_code.h"
#include "driver/run.h"
#include "platform/os/diagnostic.h"
#include "platform/os/memory.h"
#include "platform/os/process.h"
#include "platform/os/startup.h"

namespace {

// The run, and memory that ran short where the run could not say so itself
// (giving the text screen back after the message): still exit code 4.
int RunToTheEnd(int argc, char** argv) {
  try {
    return ToInt(RunViewer(argc, argv));
  } catch (const std::bad_alloc&) {
    ReleaseMemoryReserve();
    ReportPlatformProblem("out of memory at the end of the run");
    return ToInt(ExitCode::kDisplay);
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartPlatform();
  ExitProcess(RunToTheEnd(argc, argv));
}
