#include "decode/scan_drivers.h"

#include "decode/band_buffer.h"
#include "display/setup.h"
#include "driver/run.h"
#include "driver/termination.h"
#include "messages.h"
#include "platform/os/console.h"
#include "platform/os/keyboard.h"
#include "program_state.h"

namespace {

constexpr int kColorPlanes = 3;
constexpr int kGreyPlanes = 1;
constexpr int kUnsupportedLayout = 4;  // exit code: colour space, layout, memory

[[noreturn]] void Refuse(const char* message) {
  Print("%s", message);
  FailRun(kUnsupportedLayout);
}

// The planes, before anything is drawn or changed on the screen.
void AllocatePlanesOrFail(int count) {
  if (!AllocateBandBuffers(count)) Refuse(msg::kOutOfMemory);
}

// Entry i (0 to 15) is the grey 17 i, so grey level k is drawn with entry k.
void SetGreyRamp() {
  for (int i = 0; i < 16; ++i) {
    for (uint8_t& gun : program.analog_palette[i]) gun = static_cast<uint8_t>(17 * i);
  }
}

// From here on Ctrl-C restores the text screen and ends the run.
void StartDrawing() {
  SetUpDisplay();
  InstallBreakHandler();
}

}  // namespace

void RunInterleavedScan() {
  if (program.decoder.component_count != kColorPlanes) Refuse(msg::kUnknownColorSpace);
  AllocatePlanesOrFail(kColorPlanes);
  StartDrawing();
  RunBandLoop(ChooseInterleavedRoutines());
  ReleaseBandBuffers(kColorPlanes);
}

void RunSingleComponentScan() {
  if (program.decoder.component_count != 1) Refuse(msg::kNonInterleaveUnsupported);
  program.decoder.palette_present = static_cast<int16_t>(kAllOnes);
  DecodeOneBlockPerMcu();
  AllocatePlanesOrFail(kGreyPlanes);
  SetGreyRamp();
  StartDrawing();
  RunBandLoop(ChooseSingleComponentRoutines());
  ReleaseBandBuffers(kGreyPlanes);
}

void DecodeOneBlockPerMcu() {
  DecoderState& d = program.decoder;
  d.components[0].h = 1;
  d.components[0].v = 1;
  d.max_h = 1;
  d.max_v = 1;
}

void RunBandLoop(const ScanRoutines& routines) {
  const DecoderState& d = program.decoder;
  const BandGeometry g = CurrentBandGeometry();
  const int32_t width = d.width;
  const int32_t height = d.height;
  for (int32_t y0 = 0; y0 < height; y0 += g.rows) {
    KeyWaiting();  // where MS-DOS acts on a pending Ctrl-C; the answer is not needed
    for (int32_t x = 0; x < width; x += g.mcu_width) {
      routines.decode_mcu();
      routines.store(x);
    }
    routines.render(y0);
  }
}
