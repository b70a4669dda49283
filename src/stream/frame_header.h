// The frame and scan headers. In the first pass they are validated, stored
// and listed; in the second pass only Ns of the scan header is taken again.
#pragma once

#include "common/fault.h"
#include "stream/header_reader.h"

// SOF0 (extended = false) or SOF1 (extended = true), then the markers up to
// the scan header (the segments on the way are read), and the scan header.
// Ends with kScan, or kNoScan (notice printed) at an EOI before the scan.
WalkResult ReadFrameHeader(HeaderReader& reader, bool extended);

// The scan header: its entries (first pass), ScanHeader::entry_count and
// ScanHeader::interleaved (both passes), the listing with the Interleave /
// Non-interleave line at level 3 (first pass).
Status ReadScanHeader(HeaderReader& reader);
