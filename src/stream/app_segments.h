// The application and comment segments: APP0 (JFIF), APP9 (ZEPHA) and COM.
// Each reader is called right after its marker and returns with the input at
// the byte after the segment (or with the fault that stopped it; nothing is
// printed after a fault). In the second pass they are only read.
//
// A ZEPHA segment may settle the run's palette (code 4) or forbid colour
// reduction (codes 132, 136: monochrome, no palette to choose); that goes
// into reader.settings.
#pragma once

#include "common/fault.h"
#include "stream/header_reader.h"

Status ReadApp0(HeaderReader& reader);
Status ReadApp9(HeaderReader& reader);
Status ReadCom(HeaderReader& reader);
