/*
 * Resets a decoder record for one scan, and reduces a frame to one-block MCUs.
 */
#include "decode/scan_decoder.h"

#include <algorithm>
#include <iterator>

void StartScanDecoder(ScanDecoder& decoder, ReadBuffer& input, const Frame& frame,
                      const ScanHeader& scan, const CodingTables& tables, bool lists_restarts) {
  // Only pointers are kept, so all four objects must outlive the scan's decoding.
  decoder.input = &input;
  decoder.frame = &frame;
  decoder.scan = &scan;
  decoder.tables = &tables;
  decoder.bits = BitReader{};
  decoder.restart_countdown = static_cast<uint16_t>(tables.restart_interval + 1);
  std::fill(std::begin(decoder.dc_predictors), std::end(decoder.dc_predictors), int16_t{0});
  decoder.lists_restarts = lists_restarts;
  // Otherwise the lookup decoders would reuse steps built from the previous scan's tables.
  decoder.ac_lookup.steps_ready = false;
  decoder.ac_lookup.skip_runs_ready = false;
}

void DecodeOneBlockPerMcu(Frame& frame) {
  frame.components[0].h = 1;
  frame.components[0].v = 1;
  // LayoutOfFrame then gives 8 x 8 MCUs.
  frame.max_h = 1;
  frame.max_v = 1;
}
