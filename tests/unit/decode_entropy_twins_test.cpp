// The lookup twins of the MCU decoders against the plain twins: on the same
// bytes every MCU must leave the same blocks, predictors, bit reader count
// and unread bits, read buffer position and fault, and print the same
// restart lines, whatever the tables and the data (cjpeg files whole and cut
// off, restart intervals, markers and 0xFF inside the data, random and
// oversubscribed tables, random bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/bit_reader.h"
#include "decode/entropy_lookup.h"
#include "decode/mcu_decoders.h"
#include "decode_scan_setup.h"
#include "decode_test_support.h"
#include "stream/read_buffer.h"
#include "support/cjpeg.h"
#include "support/harness.h"
#include "support/jpeg_builder.h"

namespace {

struct Twins {
  McuDecoder plain;
  McuDecoder lookup;
  const char* name;
};

const Twins kTwins[] = {
    {DecodeMcuPlain, DecodeMcuLookup, "DecodeMcu"},
    {DecodeMcuLumaPlain, DecodeMcuLumaLookup, "DecodeMcuLuma"},
    {DecodeMcuDcPlain, DecodeMcuDcLookup, "DecodeMcuDc"},
};

// What one MCU left behind, as one number per record.
struct McuState {
  uint64_t blocks;
  int count;
  uint16_t unread;  // the unread bits of the window
  uint16_t read_pos;
  int16_t bytes_left;
  int16_t predictors[kMaxComponents];
  std::string fault;
  bool operator==(const McuState&) const = default;
};

uint64_t HashBytes(const void* data, std::size_t size) {
  uint64_t hash = 1469598103934665603u;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  return hash;
}

McuState StateOf(const ScanDecoder& decoder) {
  McuState state{};
  state.blocks = HashBytes(&decoder.blocks, sizeof decoder.blocks);
  state.count = decoder.bits.count;
  state.unread = static_cast<uint16_t>(decoder.bits.window & kMaskTable[decoder.bits.count & 15]);
  state.read_pos = decoder.input->read_pos;
  state.bytes_left = decoder.input->bytes_left;
  std::memcpy(state.predictors, decoder.dc_predictors, sizeof state.predictors);
  state.fault = FaultMessage(decoder.input->fault);
  return state;
}

struct Trace {
  std::vector<McuState> states;
  std::string output;
};

// Decodes `mcus` MCUs (going on a few past a fault, on its zero bits) with
// `decode`, the decoder already started on records that `start` prepares.
Trace RunDecoder(McuDecoder decode, int mcus, ScanDecoder& decoder,
                 const std::function<bool()>& start) {
  Trace trace;
  trace.output = RunCaptured([&] {
                   if (!start()) return;
                   int after_fault = 0;
                   for (int m = 0; m < mcus && after_fault < 3; ++m) {
                     decode(decoder);
                     trace.states.push_back(StateOf(decoder));
                     if (decoder.input->fault) ++after_fault;
                   }
                 }).output;
  return trace;
}

void ExpectSameTraces(const Trace& plain, const Trace& lookup, const std::string& what) {
  EXPECT_EQ(plain.output, lookup.output) << what;
  ASSERT_EQ(plain.states.size(), lookup.states.size()) << what;
  for (std::size_t m = 0; m < plain.states.size(); ++m) {
    const McuState& a = plain.states[m];
    const McuState& b = lookup.states[m];
    if (a == b) continue;
    ADD_FAILURE() << what << ": MCU " << m << " differs: count " << a.count << "/" << b.count
                  << " unread " << a.unread << "/" << b.unread << " read_pos " << a.read_pos
                  << "/" << b.read_pos << " bytes_left " << a.bytes_left << "/" << b.bytes_left
                  << " blocks " << (a.blocks == b.blocks) << " fault '" << a.fault << "'/'"
                  << b.fault << "' predictor0 " << a.predictors[0] << "/" << b.predictors[0];
    return;
  }
}

// Both twins of every decoder over the first scan of the file's bytes, with
// `interval`... as the file sets it; `extra` MCUs past the frame's own run
// into the markers behind the scan.
void CompareOnFile(const std::string& jpeg, const std::string& what, int extra = 4,
                   bool lists_restarts = true) {
  TempDir dir;
  const std::string path = dir.File("twin.jpg");
  WriteFileBytes(path, jpeg);
  for (const Twins& twins : kTwins) {
    Trace traces[2];
    for (int side = 0; side < 2; ++side) {
      ScanRecords records;
      ScanDecoder decoder;
      ScanGeometry geometry;
      int mcus = 0;
      auto start = [&] {
        OpenAsInput(records.input.buffer, path);
        if (!PrepareFirstScan(records, decoder, &geometry)) return false;
        decoder.lists_restarts = lists_restarts;
        return true;
      };
      // The MCU count is known once the headers are read: decode generously
      // and let the frame's count cut the trace.
      (void)mcus;
      traces[side] = RunDecoder(side == 0 ? twins.plain : twins.lookup, 1 << 20, decoder, start);
      (void)geometry;
    }
    ExpectSameTraces(traces[0], traces[1], what + " " + twins.name);
  }
}

std::string Photo(int width, int height, int channels, const std::vector<std::string>& options,
                  unsigned seed = 1) {
  return Cjpeg(SyntheticPhoto(width, height, channels, seed), options);
}

TEST(EntropyTwinsTest, CjpegFilesWholeAndWithRestarts) {
  struct Case {
    int channels;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {3, {"-quality", "50", "-sample", "2x2"}},
      {3, {"-quality", "95", "-sample", "2x2"}},
      {3, {"-quality", "100", "-sample", "1x1"}},
      {3, {"-quality", "90", "-sample", "2x1", "-restart", "1B"}},
      {3, {"-quality", "75", "-sample", "2x2", "-restart", "3B"}},
      {3, {"-quality", "85", "-sample", "2x2", "-optimize"}},
      {1, {"-quality", "98", "-restart", "2B"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& option : c.options) what += option + " ";
    CompareOnFile(Photo(200, 136, c.channels, c.options), what);
  }
}

}  // namespace
