// The MCU decoders against the reference reading (decode_entropy_reference.h):
// on the same bytes every MCU must leave the same blocks, predictors, bit
// reader count and unread bits, read buffer position and fault, and print the
// same restart lines, whatever the tables and the data (cjpeg files whole and
// cut off, restart intervals, markers and 0xFF inside the data, random and
// oversubscribed tables, random bytes). And the look-ahead's bound: it never
// reads a byte past the buffered ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/ac_lookup.h"
#include "decode/entropy_decoder.h"
#include "decode/mcu_decoders.h"
#include "decode_entropy_reference.h"
#include "decode_scan_setup.h"
#include "decode_test_support.h"
#include "stream/read_buffer.h"
#include "support/cjpeg.h"
#include "support/harness.h"
#include "support/jpeg_builder.h"

namespace {

struct DecoderPair {
  McuDecoder reference;
  McuDecoder product;
  const char* name;
};

const DecoderPair kDecoders[] = {
    {entropy_reference::DecodeMcu, DecodeMcu, "DecodeMcu"},
    {entropy_reference::DecodeMcuLuma, DecodeMcuLuma, "DecodeMcuLuma"},
    {entropy_reference::DecodeMcuDc, DecodeMcuDc, "DecodeMcuDc"},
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
  state.unread = static_cast<uint16_t>(decoder.bits.window & ((1u << (decoder.bits.count & 15)) - 1));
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

void ExpectSameTraces(const Trace& reference, const Trace& product, const std::string& what) {
  EXPECT_EQ(reference.output, product.output) << what;
  ASSERT_EQ(reference.states.size(), product.states.size()) << what;
  for (std::size_t m = 0; m < reference.states.size(); ++m) {
    const McuState& a = reference.states[m];
    const McuState& b = product.states[m];
    if (a == b) continue;
    ADD_FAILURE() << what << ": MCU " << m << " differs: count " << a.count << "/" << b.count
                  << " unread " << a.unread << "/" << b.unread << " read_pos " << a.read_pos
                  << "/" << b.read_pos << " bytes_left " << a.bytes_left << "/" << b.bytes_left
                  << " blocks " << (a.blocks == b.blocks) << " fault '" << a.fault << "'/'"
                  << b.fault << "' predictor0 " << a.predictors[0] << "/" << b.predictors[0];
    return;
  }
}

// Every decoder and its reference over the first scan of the file, restarts
// listed; the MCUs run on past the frame's own into the markers behind the
// scan and to the end of the file.
void CompareOnFile(const std::string& jpeg, const std::string& what) {
  TempDir dir;
  const std::string path = dir.File("scan.jpg");
  WriteFileBytes(path, jpeg);
  for (const DecoderPair& pair : kDecoders) {
    Trace traces[2];
    for (int side = 0; side < 2; ++side) {
      ScanRecords records;
      ScanDecoder decoder;
      auto start = [&] {
        OpenAsInput(records.input.buffer, path);
        ScanGeometry geometry;
        if (!PrepareFirstScan(records, decoder, &geometry)) return false;
        decoder.lists_restarts = true;
        return true;
      };
      traces[side] = RunDecoder(side == 0 ? pair.reference : pair.product, 1 << 20, decoder, start);
    }
    ExpectSameTraces(traces[0], traces[1], what + " " + pair.name);
  }
}

std::string Photo(int width, int height, int channels, const std::vector<std::string>& options,
                  unsigned seed = 1) {
  return Cjpeg(SyntheticPhoto(width, height, channels, seed), options);
}

TEST(EntropyDecoderTest, CjpegFilesWholeAndWithRestarts) {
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

TEST(EntropyDecoderTest, CjpegFilesCutOffAndWithBytesChanged) {
  const std::string whole = Photo(160, 96, 3, {"-quality", "92", "-sample", "2x2", "-restart", "1"});
  const std::size_t scan = whole.rfind("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  std::mt19937 random(5);
  for (int i = 0; i < 40; ++i) {
    std::string bytes = whole;
    const std::size_t at = scan + 14 + random() % (bytes.size() - scan - 14);
    if (i % 2 == 0) {
      bytes.resize(at);  // the end of the file inside the scan
    } else {
      bytes[at] = static_cast<char>(i % 4 == 1 ? 0xFF : random());  // a marker or a changed byte
    }
    CompareOnFile(bytes, "changed at " + std::to_string(at));
  }
}

// Random tables, as ReadDht builds them (one working lookup across the four):
// valid canonical codes, oversubscribed counts, codes only of 11 to 16 bits,
// and DC tables with symbols above 15.
HuffmanTable RandomTable(std::mt19937& random, uint16_t lookup[kHuffmanLookupSize]) {
  uint8_t counts[kMaxCodeLength] = {};
  const int kind = static_cast<int>(random() % 4);
  int total = 0;
  for (int k = 0; k < kMaxCodeLength; ++k) {
    int count = 0;
    switch (kind) {
      case 0: count = static_cast<int>(random() % (k < 8 ? 3 : 12)); break;   // mostly valid
      case 1: count = static_cast<int>(random() % 40); break;                // oversubscribed
      case 2: count = k >= 10 ? static_cast<int>(random() % 30) : 0; break;  // long codes only
      default: count = k == static_cast<int>(random() % 16) ? 1 + random() % 5 : random() % 2;
    }
    count = std::min(count, 256 - total);
    counts[k] = static_cast<uint8_t>(count);
    total += count;
  }
  uint8_t symbols[256];
  for (uint8_t& symbol : symbols) {
    symbol = static_cast<uint8_t>(random() % 3 == 0 ? random() % 16 : random());
  }
  HuffmanTable table{};
  BuildHuffmanTable(counts, symbols, lookup, table);
  return table;
}

// Entropy-coded bytes: random, with stuffed 0xFF 00, restart markers,
// other markers and fill bytes 0xFF among them, some of them near the end
// of the read buffer's first block.
std::string RandomData(std::mt19937& random, int size) {
  std::string bytes;
  while (static_cast<int>(bytes.size()) < size) {
    const int pick = static_cast<int>(random() % 1000);
    const bool near_block_end = bytes.size() > 8185 && bytes.size() < 8200;
    if (pick < 20 || (near_block_end && pick < 500)) {
      bytes += std::string("\xFF\x00", 2);
    } else if (pick < 23) {
      bytes += "\xFF";
      bytes.push_back(static_cast<char>(0xD0 + random() % 8));
    } else if (pick < 24) {
      bytes += "\xFF\xFF";
      bytes.push_back(static_cast<char>(random() % 3 == 0 ? 0xD9 : 0xD0 + random() % 8));
    } else if (pick < 25) {
      bytes += "\xFF";
      bytes.push_back(static_cast<char>(1 + random() % 254));
    } else {
      bytes.push_back(static_cast<char>(random() % 2 ? random() % 256 : (random() % 8) * 0x21));
    }
  }
  return bytes;
}

// The AC lookup tables the decoders make at a scan's first MCU, entry by
// entry against the reference reading on the entry's pattern followed by zeros:
// each step gives the symbol's advance and value from exactly its bits; each
// skip run takes exactly its bits and advance, from every position it
// applies at, without the reference ending the block before its last
// symbol. Standard, valid, oversubscribed and long-code tables.
class AcLookupTablesTest : public testing::Test {
 protected:
  // The reference at the start of `pattern`, `width` bits, zeros behind
  // it (a 0xFF byte with its stuffed zero).
  void Point(uint32_t pattern, int width) {
    const uint32_t bits = pattern << (16 - width);
    int n = 0;
    for (int i = 0; i < 2; ++i) {
      const auto byte = static_cast<uint8_t>(bits >> (8 - 8 * i));
      input_.buffer.bytes[n++] = byte;
      if (byte == 0xFF) input_.buffer.bytes[n++] = 0;
    }
    stuffed_ = n - 2;
    for (int i = n; i < n + 8; ++i) input_.buffer.bytes[i] = 0;
    input_.buffer.read_pos = 0;
    input_.buffer.bytes_left = static_cast<int16_t>(n + 8);
    decoder_.bits = BitReader{};
  }

  // The bits the reference has taken since Point.
  int Taken() const {
    const int bytes = input_.buffer.read_pos - (input_.buffer.read_pos > 1 ? stuffed_ : 0);
    return 8 * bytes - decoder_.bits.count;
  }

  void Prepare(const HuffmanTable& table) {
    tables_ = CodingTables{};
    tables_.ac_tables[0] = table;
    decoder_ = ScanDecoder{};
    decoder_.tables = &tables_;
    decoder_.input = &input_.buffer;
    PrepareAcSteps(decoder_);
    PrepareAcSkipRuns(decoder_);
  }

  void ExpectEntriesFollowTheReference(const HuffmanTable& table, const std::string& what) {
    Prepare(table);
    int runs_of_several = 0;
    for (uint32_t p = 0; p < kFastLookupSize; ++p) {
      const uint32_t entry = decoder_.ac_lookup.steps[0][p];
      if (StepBitCount(entry) == 0) continue;
      Point(p, kFastLookupBits);
      const entropy_reference::AcCode code = entropy_reference::Ac(decoder_, table);
      const int size = code.symbol & 15;
      const int advance = size != 0 ? (code.symbol >> 4) + 1 : (code.symbol >> 4) == 15 ? 16 : 64;
      ASSERT_EQ(Taken(), StepBitCount(entry)) << what << " step " << p;
      ASSERT_EQ(StepAdvance(entry), advance) << what << " step " << p;
      ASSERT_EQ(StepValue(entry), code.value) << what << " step " << p;
    }
    for (uint32_t p = 0; p < kSkipRunSize; ++p) {
      const SkipRun run = decoder_.ac_lookup.skip_runs[0][p];
      EXPECT_EQ(run.limit == 0, table.skip[p >> (kSkipRunBits - kFastLookupBits)] == 0 ||
                                    SkipBitCount(table.skip[p >> (kSkipRunBits -
                                                                  kFastLookupBits)]) > kSkipRunBits)
          << what << " run " << p;
      for (int start : {1, 2, 17, 33, 48, 62, 63}) {
        if (start >= run.limit) continue;
        Point(p, kSkipRunBits);
        int l = start;
        int symbols = 0;
        while (Taken() < run.bits) {
          ASSERT_LT(l, kBlockSize) << what << " run " << p << " from " << start;
          l = entropy_reference::SkipAcStep(decoder_, table, l);
          ++symbols;
        }
        if (symbols > 1) ++runs_of_several;
        ASSERT_EQ(Taken(), run.bits) << what << " run " << p << " from " << start;
        ASSERT_EQ(std::min(l, kBlockSize), std::min(start + run.advance, kBlockSize))
            << what << " run " << p << " from " << start;
      }
    }
    if (what == "standard") {
      EXPECT_GT(runs_of_several, kSkipRunSize);
    }
  }

  JpegInput input_{};
  CodingTables tables_{};
  ScanDecoder decoder_{};
  int stuffed_ = 0;
};

TEST_F(AcLookupTablesTest, EntriesFollowTheReference) {
  ExpectEntriesFollowTheReference(HuffmanTableOf(kStandardAcCounts, kStandardAcSymbols),
                                    "standard");
  std::mt19937 random(23);
  for (int round = 0; round < 24; ++round) {
    uint16_t lookup[kHuffmanLookupSize] = {};
    ExpectEntriesFollowTheReference(RandomTable(random, lookup),
                                      "random table " + std::to_string(round));
  }
}

TEST(EntropyDecoderTest, RandomTablesAndData) {
  std::mt19937 random(11);
  TempDir dir;
  for (int round = 0; round < 300; ++round) {
    CodingTables tables{};
    uint16_t lookup[kHuffmanLookupSize] = {};
    for (HuffmanTable& table : tables.dc_tables) table = RandomTable(random, lookup);
    for (HuffmanTable& table : tables.ac_tables) table = RandomTable(random, lookup);
    for (QuantTable& quant : tables.quant_tables) {
      quant.defined = true;
      for (int16_t& value : quant.values) value = static_cast<int16_t>(random());
    }
    const uint16_t intervals[] = {0, 0, 1, 2, 5};
    tables.restart_interval = intervals[random() % 5];
    Frame frame{};
    ScanHeader scan{};
    frame.component_count = static_cast<int16_t>(1 + random() % 3);
    scan.entry_count = frame.component_count;
    scan.interleaved = frame.component_count > 1;
    for (int i = 0; i < frame.component_count; ++i) {
      const auto h = static_cast<int16_t>(1 + random() % 2);
      const auto v = static_cast<int16_t>(1 + random() % 2);
      frame.components[i] = ComponentSpec{static_cast<int16_t>(i + 1), h, v,
                                          static_cast<int16_t>(random() % 4)};
      scan.entries[i] = ScanComponent{static_cast<int16_t>(i + 1),
                                      static_cast<int16_t>(random() % 2),
                                      static_cast<int16_t>(random() % 2), static_cast<int16_t>(i)};
    }
    const int size = round % 10 == 0 ? 9000 + static_cast<int>(random() % 9000)
                                     : 1 + static_cast<int>(random() % 600);
    const std::string path = dir.File("scan" + std::to_string(round) + ".bin");
    WriteFileBytes(path, RandomData(random, size));
    for (const DecoderPair& pair : kDecoders) {
      Trace traces[2];
      for (int side = 0; side < 2; ++side) {
        JpegInput input{};
        ScanDecoder decoder{};
        auto start = [&] {
          OpenAsInput(input.buffer, path);
          StartScanDecoder(decoder, input.buffer, frame, scan, tables, true);
          return true;
        };
        traces[side] = RunDecoder(side == 0 ? pair.reference : pair.product, 3000, decoder, start);
      }
      ExpectSameTraces(traces[0], traces[1],
                       "round " + std::to_string(round) + " " + pair.name);
    }
  }
}

}  // namespace
