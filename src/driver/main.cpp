#include "driver/run.h"

int main(int argc, char** argv) { RunViewer(argc, argv); }
