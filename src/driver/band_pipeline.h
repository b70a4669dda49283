// The band loop on two threads: a decoder thread decodes and stores the next
// band into a second set of band buffers while the driver's thread renders
// the current one. What the run shows stays that of the band loop
// (band_loop.h), because the driver takes every band's result at the point
// where the band loop would have decoded the band:
//
// - per band, on the driver's thread: the keyboard-status poll, where a
//   pending Ctrl-C ends the loop (BreakEnd); then the band's result, waited
//   for: the notes its file reads held (written now, see
//   HoldPlatformProblems), then its input fault, which ends the loop with
//   nothing of the band rendered; then the render, whose fault ends it.
// - the decoder thread runs at most one band ahead: band k + 1 is decoded,
//   into the set band k - 1 was rendered from, once the poll for band k has
//   let the loop go on (band 0 from the start). It
//   reads the input in the band loop's order, so the same read meets the
//   same end of file or read error, and it stops after the band whose MCU
//   met an input fault and after the last band: when the loop ends normally
//   or on an input fault, the input, the scan decoder and the band buffers
//   are exactly where the band loop leaves them.
// - a loop ended by Ctrl-C or a display fault stops the decoder thread and
//   drops the band it decoded ahead, with its notes: nothing of it is seen.
// - the decoder thread prints nothing and ends nothing: its faults travel as
//   values, an exception is carried to the driver and thrown there when the
//   band is taken. It runs with every signal blocked, so Ctrl-C still
//   reaches the driver's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/fault.h"
#include "decode/band_buffer.h"
#include "decode/mcu_layout.h"

// Where a scan's bands are decoded: on the driver's thread between the
// renders (the band loop), or one band ahead on a second thread.
enum class BandThreads { kOne, kTwo };

// The choice, made here and nowhere else: two threads only when
// MIRUKA_THREADS=2 asks for them and the process may run on more than one
// processor (sched_getaffinity); otherwise one. One is the default: with the
// renderers and the decoder as fast as they are, a band takes about as long
// as waking the other thread, so the second thread costs more than it saves.
BandThreads BandThreadsInForce();

// The decoder thread's part: decodes every MCU of the band whose first image
// row is y0 and stores it into `set`; ends after the MCU that met an input
// fault (not stored) with that fault. It may give up early, with no result,
// once `stop` is set.
using BandDecode =
    std::function<Status(int32_t y0, BandBuffers& set, const std::atomic<bool>& stop)>;

// The driver's part: renders the band held in `set`.
using BandRender = std::function<Status(const BandBuffers& set, int32_t y0)>;

struct PipelineEnd {
  bool ran;      // false: the decoder thread could not be started, nothing was done
  Status fault;  // as RunBandLoop's
};

// The bands of `layout`, decoded alternately into `first` and `second` (two
// sets of the same layout) and rendered from them.
PipelineEnd RunBandPipeline(const McuLayout& layout, BandBuffers& first, BandBuffers& second,
                            const BandDecode& decode, const BandRender& render);
