// The marker walk of one decoding pass, up to the scan and after it.
//
// ReadHeadersToScan searches for SOI and walks the markers: table,
// application and comment segments are read, validated, stored and listed
// on the way (in the second pass they are read to keep the input in step,
// and only the restart interval is stored again); the frame header is
// validated and stored; at the scan header it returns, and the driver
// decides what consumes the entropy-coded data. After the scan (or when the
// walk ended without one) FinishPass looks for EOI.
#pragma once

#include <cstdint>

#include "common/fault.h"
#include "common/run_settings.h"
#include "common/viewer_options.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/jpeg_input.h"

enum class Pass { kFirst, kSecond };

// What the walk reads from and stores into. The options are read for the
// listing level; RunSettings takes what a ZEPHA segment settles (its palette;
// monochrome when it forbids colour reduction).
struct HeaderReader {
  JpegInput& input;
  Frame& frame;
  ScanHeader& scan;
  CodingTables& tables;
  RunSettings& settings;
  const ViewerOptions& options;
  Pass pass;
};

enum class WalkEnd {
  kScan,     // the scan header was read: its data follows
  kNoImage,  // EOI where a frame was expected ("no image" notice printed)
  kNoScan,   // EOI after the frame ("no scan" notice printed)
};

// With a fault, `end` says nothing: the walk stopped at the fault, and
// nothing was printed after it.
struct WalkResult {
  WalkEnd end;
  Status fault;
};

// SOI, the markers up to the scan header, the frame and the scan header:
// lists SOI (level 2), and at level 3 in the first pass the scan's
// Interleave / Non-interleave line; sets ScanHeader::entry_count and
// ScanHeader::interleaved in both passes.
WalkResult ReadHeadersToScan(HeaderReader& reader);

// Only one scan is decoded: what follows it is looked at for EOI alone, and
// only when the buffer still holds bytes (segments on the way are read as
// anywhere else). Lists EOI (level 2). Run after the scan's consumer, and
// also after a walk that ended with kNoImage or kNoScan.
Status FinishPass(HeaderReader& reader);

// The code of the next marker that the caller has to act on; table,
// application and comment segments on the way are read and passed over. An
// unknown marker is a fault (its code is given too).
struct NextMarkerResult {
  uint8_t code;
  Status fault;
};
NextMarkerResult NextMarker(HeaderReader& reader);
