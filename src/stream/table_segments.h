// The table segments: DHT, DQT, DRI and DNL. Each reader is called right
// after its marker and returns with the input at the byte after the segment
// (or with the fault that stopped it; nothing is printed after a fault).
//
// In the first pass the tables are validated, stored and listed; in the
// second pass the segments are only read, except DRI, whose restart interval
// is stored in both passes.
#pragma once

#include "common/fault.h"
#include "stream/header_reader.h"

Status ReadDht(HeaderReader& reader);
Status ReadDqt(HeaderReader& reader);
Status ReadDri(HeaderReader& reader);
Status ReadDnl(HeaderReader& reader);
