// The scan decoder: everything the MCU decoders read and change while they
// decode one scan. The bit reader's window and count, the restart countdown
// and the DC predictors are its own; the input, the frame, the scan header
// and the tables belong to the stream stage and are only read (the input is
// consumed).
#pragma once

#include <cstdint>

#include "decode/mcu_blocks.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/jpeg_input.h"

// The bit reader's state between MCUs (see the contract in entropy_decoder.h):
// `count` is 0 to 7 and the unread bits are the low `count` bits of `window`.
struct BitReader {
  uint16_t window = 0;
  int16_t count = 0;
};

// The entropy decoder's one-step forms of the scan's two AC tables, made from
// HuffmanTable::fast and ::skip at the first MCU of a scan that needs them
// (StartScanDecoder marks them stale; see ac_lookup.h for the entries).
inline constexpr int kSkipRunBits = 12;
inline constexpr int kSkipRunSize = 1 << kSkipRunBits;
static_assert(kSkipRunBits >= kFastLookupBits, "a skip run starts with a HuffmanTable::skip entry");

// An entry of AcLookupTables::skip_runs for the kSkipRunBits-bit pattern p
// that starts the next AC code: the symbols, each with its additional bits,
// that EntropyDecoder::SkipAc would pass over one after the other within p,
// from the first (which has an entry in HuffmanTable::skip) up to an EOB or
// while the advances before the last stay below 64. The run applies at
// zigzag position l when l < limit, that is, when none of them but the last
// ends the block.
struct SkipRun {
  uint8_t bits;     // the bits they take, 1 to kSkipRunBits
  uint8_t advance;  // the sum of their advances (HuffmanTable::skip)
  uint8_t limit;    // 64 - the sum of the advances of all but the last; 0: no run
  uint8_t unused;
};

// Where the AC step that ends at zigzag position l (1 to 127) puts its
// coefficient: the natural position of l - 1 with its DQT value; position 0
// past the block's end, where DecodeMcu drops a coefficient.
struct ZigzagQuant {
  int16_t quant;
  uint16_t position;
};

struct AcLookupTables {
  uint32_t steps[2][kFastLookupSize];  // see StepBitCount (ac_lookup.h)
  ZigzagQuant zigzag_quant[4][2 * kBlockSize];  // per DQT table, made with `steps`
  SkipRun skip_runs[2][kSkipRunSize];
  bool steps_ready = false;
  bool skip_runs_ready = false;
};

struct ScanDecoder {
  ReadBuffer* input = nullptr;
  const Frame* frame = nullptr;
  const ScanHeader* scan = nullptr;
  const CodingTables* tables = nullptr;
  BitReader bits;
  uint16_t restart_countdown = 0;
  int16_t dc_predictors[kMaxComponents] = {};  // per frame component
  bool lists_restarts = false;                  // "RST%d: " at info level 5
  McuBlocks blocks{};
  AcLookupTables ac_lookup{};
};

// Before the first MCU of a scan, in either pass: the bit reader empty, the
// predictors 0, the restart countdown at interval + 1 (on 16 bits: an
// interval of 65535 counts down from 0), the AC lookup tables stale (made
// again from the scan's tables at the first MCU that needs them). `blocks`
// is left as it is: blocks that a scan does not write keep what the last
// MCU, of either pass, left there, so one decoder record serves both passes
// of a run.
void StartScanDecoder(ScanDecoder& decoder, ReadBuffer& input, const Frame& frame,
                      const ScanHeader& scan, const CodingTables& tables, bool lists_restarts);

// A one-component scan codes one block per MCU (ITU-T T.81 A.2.2) whatever
// factors the frame declares: the frame is decoded as sampled 1 x 1.
void DecodeOneBlockPerMcu(Frame& frame);
