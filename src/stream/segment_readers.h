// The segment readers the marker walk calls. Each is called right after its
// marker and returns with the input at the byte after the segment.
#pragma once

#include "common/fault.h"
#include "stream/header_reader.h"

// DHT, DQT, DRI and DNL.
Status ReadDht(HeaderReader& reader);
Status ReadDqt(HeaderReader& reader);
Status ReadDri(HeaderReader& reader);
Status ReadDnl(HeaderReader& reader);

// APP0 (JFIF), APP9 (ZEPHA) and COM.
Status ReadApp0(HeaderReader& reader);
Status ReadApp9(HeaderReader& reader);
Status ReadCom(HeaderReader& reader);

// SOF0 (extended = false) or SOF1 (extended = true), then the markers up to
// the scan header, and the scan header.
WalkResult ReadFrameHeader(HeaderReader& reader, bool extended);
Status ReadScanHeader(HeaderReader& reader);
