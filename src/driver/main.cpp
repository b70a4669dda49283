#include "common/exit_code.h"
#include "driver/run.h"
#include "platform/os/process.h"
#include "platform/os/startup.h"

int main(int argc, char** argv) {
  StartPlatform();
  ExitProcess(ToInt(RunViewer(argc, argv)));
}
