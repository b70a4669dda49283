#include "driver/run.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  StartPlatform();
  RunViewer(argc, argv);
}
