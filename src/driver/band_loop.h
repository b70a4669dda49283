// The band loop: the one loop over a scan's MCUs, for drawing and for the
// prescan alike. For every band (one row of MCUs, 8 x max_v image rows): one
// keyboard-status poll, where a pending Ctrl-C is taken; every MCU of the
// band decoded and handed to `store`; then `render` for the band (the
// prescan renders nothing). MCUs reaching past the right or bottom edge are
// decoded and stored whole.
//
// A fault ends the loop at once: an input fault after the MCU that met it
// (nothing of that MCU is stored), a display fault after the band's render,
// Ctrl-C (once break requests are enabled) before the band.
#pragma once

#include <cstdint>

#include "common/fault.h"
#include "decode/mcu_decoders.h"
#include "decode/mcu_layout.h"
#include "decode/scan_decoder.h"
#include "platform/os/interrupt.h"
#include "platform/os/keyboard.h"

// The end of a run by Ctrl-C while drawing: the text screen restored, exit
// code 0.
inline Fault BreakEnd() { return SilentEnd(ExitCode::kNormal, true); }

// Whether a run ended by Ctrl-C (BreakEnd).
inline bool IsBreakEnd(const Fault& fault) {
  return fault.printer == FaultPrinter::kNone && fault.code == ExitCode::kNormal &&
         fault.restores_text_screen;
}

// `store(x)` stores the MCU at image column x; `render(y0)` renders the band
// whose first image row is y0 and returns its Status.
template <typename Store, typename Render>
Status RunBandLoop(ScanDecoder& decoder, McuDecoder decode, const McuLayout& layout, Store&& store,
                   Render&& render) {
  for (int32_t y0 = 0; y0 < layout.height; y0 += layout.rows) {
    KeyWaiting();  // where MS-DOS acts on a pending Ctrl-C; the answer is not needed
    if (TakeBreakRequest()) return BreakEnd();
    for (int32_t x = 0; x < layout.width; x += layout.mcu_width) {
      decode(decoder);
      if (decoder.input->fault) return decoder.input->fault;
      store(x);
    }
    if (Status fault = render(y0)) return fault;
  }
  return std::nullopt;
}
