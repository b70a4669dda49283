// What one band is made with: the MCU decoder, the store routine and the
// renderer, by the mode in force and the sampling of the scan's components.
#pragma once

#include "decode/mcu_decoders.h"
#include "decode/store.h"
#include "display/render_grey.h"
#include "driver/viewer.h"

struct ScanRoutines {
  McuDecoder decode_mcu;
  StoreRoutine store;
  BandRenderer render;
};

ScanRoutines ChooseInterleavedRoutines(const Viewer& viewer);
ScanRoutines ChooseSingleComponentRoutines(const Viewer& viewer);
