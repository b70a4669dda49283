#include "driver/run.h"
#include "platform/os/startup.h"

int main(int argc, char** argv) {
  StartPlatform();
  RunViewer(argc, argv);
}
