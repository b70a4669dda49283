#include "decode/restart.h"

#include <algorithm>
#include <iterator>

#include "common/marker_codes.h"
#include "messages.h"
#include "platform/os/console.h"
#include "stream/read_buffer.h"

// T.81 B.1.1.2 allows fill bytes 0xFF before any marker; any RST0..RST7 is
// accepted, whatever number was due. After an input fault every byte reads
// as 0, so the search for the marker stops on the fault.
void ProcessRestart(ScanDecoder& decoder) {
  ReadBuffer& input = *decoder.input;
  uint8_t code = ReadByte(input);
  while (code != kMarkerPrefix && !input.fault) code = ReadByte(input);
  while (code == kMarkerPrefix) code = ReadByte(input);
  if (!input.fault && !IsRestartMarker(code)) {
    const int64_t marker = LastByteOffset(input) - 1;
    RecordInputFault(input, AtByte(marker, RunFault(fault_text::kUnexpectedRestart, code)));
  }
  if (!input.fault && decoder.lists_restarts) {
    Print(msg::kRestartMarker, code - kRst0);
  }
  decoder.restart_countdown = decoder.tables->restart_interval;
  decoder.bits.count = 0;
  const int components = std::clamp<int>(decoder.frame->component_count, 0,
                                         static_cast<int>(std::size(decoder.dc_predictors)));
  for (int i = 0; i < components; ++i) decoder.dc_predictors[i] = 0;
}
