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
#include <cstring>
#include <functional>
#include <memory>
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
  const int count = decoder.bits.count & 15;
  state.unread = static_cast<uint16_t>(decoder.bits.window & ((1u << count) - 1));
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

// The de-stuffed bytes a top-up may take from data[pos .. end): up to a
// marker, or a 0xFF whose stuffed zero lies at or past `end`.
struct Takeable {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> next;  // the position after each
};

Takeable TakeableBytes(const uint8_t* data, uint32_t pos, uint32_t end) {
  Takeable takeable;
  while (pos < end) {
    if (data[pos] == 0xFF && (pos + 1 == end || data[pos + 1] != 0x00)) break;
    takeable.bytes.push_back(data[pos]);
    pos += data[pos] == 0xFF ? 2 : 1;
    takeable.next.push_back(pos);
  }
  return takeable;
}

// The look-ahead's top-up on the bytes data[0 .. end) alone, from several
// start positions and bit counts, with `end` at every offset around a
// stuffed 0xFF 00 and around a marker: the bytes sit at the very end of
// their allocation, so a read of data[end] is outside it (AddressSanitizer
// sees it), and once more with a 0x00 right behind `end`, which a top-up
// reading past the end would take for the stuffed zero of the 0xFF before.
// The top-up keeps the unread bits, adds whole de-stuffed bytes behind them
// and stops only at the end, at a marker or with 56 bits or more.
TEST(LookAheadTest, TopUpTakesOnlyTheBufferedBytes) {
  const std::vector<std::vector<uint8_t>> streams = {
      {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x21, 0xFF, 0x00, 0x43, 0x65, 0x87, 0xA9,
       0xCB, 0xED, 0x0F, 0x31},
      {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x21, 0xFF, 0xD0, 0x43, 0x65, 0x87, 0xA9,
       0xCB, 0xED, 0x0F, 0x31},
      {0xFF, 0x00, 0x80, 0xFF, 0x00, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xD9},
  };
  for (std::size_t s = 0; s < streams.size(); ++s) {
    const std::vector<uint8_t>& stream = streams[s];
    for (uint32_t end = 0; end <= stream.size(); ++end) {
      for (bool zero_behind : {false, true}) {
        std::unique_ptr<uint8_t[]> data(new uint8_t[end + (zero_behind ? 1 : 0)]);
        std::copy_n(stream.begin(), end, data.get());
        if (zero_behind) data[end] = 0x00;
        for (uint32_t start = 0; start <= std::min<uint32_t>(end, 12); ++start) {
          for (int bits : {0, 1, 7, 8, 23, 48, 55, 56}) {
            const std::string what = "stream " + std::to_string(s) + " end " +
                                     std::to_string(end) + " start " + std::to_string(start) +
                                     " bits " + std::to_string(bits) +
                                     (zero_behind ? " zero behind" : "");
            const uint64_t pattern = 0xA5C3F00F5A3CE187u;
            const uint64_t unread = bits == 0 ? 0 : pattern >> (64 - bits) << (64 - bits);
            const LookAhead after = TopUp({unread, bits, start, end, start}, data.get());
            ASSERT_LE(after.pos, end) << what;
            ASSERT_EQ(after.end, end) << what;
            ASSERT_EQ((after.bits - bits) % 8, 0) << what;
            const Takeable takeable = TakeableBytes(data.get(), start, end);
            const std::size_t taken = static_cast<std::size_t>(after.bits - bits) / 8;
            ASSERT_LE(taken, takeable.bytes.size()) << what;
            ASSERT_EQ(after.pos, taken == 0 ? start : takeable.next[taken - 1]) << what;
            ASSERT_TRUE(taken == takeable.bytes.size() || after.bits >= 56) << what;
            if (bits > 0) {
              ASSERT_EQ(after.acc >> (64 - bits), unread >> (64 - bits)) << what;
            }
            for (std::size_t i = 0; i < taken; ++i) {
              const int shift = 56 - bits - 8 * static_cast<int>(i);
              const auto byte = static_cast<uint8_t>(
                  shift >= 0 ? after.acc >> shift : after.acc << -shift);
              ASSERT_EQ(byte, takeable.bytes[i]) << what << " byte " << i;
            }
          }
        }
      }
    }
  }
}

// The same bound through the read buffer: a stuffed 0xFF 00 or a marker
// 0xFF D0 at every offset around the end of the first block the buffer
// holds, read in runs of reads of 1 to 16 bits, one decoder per run as per
// MCU, against the reference: the same values, records and fault. A 0xFF
// that ends the block has its zero or its marker code in the next block,
// which only a refill brings.
class BufferEndTest : public DecoderFixture {
 protected:
  struct Reads {
    std::vector<uint16_t> values;
    std::vector<McuState> states;
  };

  template <class Run>
  Reads ReadAll(const std::string& bytes, Run run) {
    Feed(bytes);
    Reads reads;
    int after_fault = 0;
    for (int r = 0; r < 2000 && after_fault < 2; ++r) {
      run(reads.values);
      reads.states.push_back(StateOf(decoder_));
      if (input_.buffer.fault) ++after_fault;
    }
    return reads;
  }
};

constexpr int kReadWidths[] = {1, 7, 16, 3, 12, 9, 5, 16, 2, 11};

TEST_F(BufferEndTest, FfAtEveryOffsetAroundTheEndOfTheBufferedBytes) {
  std::mt19937 random(9);
  for (const uint8_t second : {uint8_t{0x00}, uint8_t{0xD0}}) {
    for (int at = kReadBufferSize - 10; at <= kReadBufferSize + 2; ++at) {
      std::string bytes;
      for (int i = 0; i < at; ++i) bytes.push_back(static_cast<char>(random() % 0xFF));
      bytes.push_back('\xFF');
      bytes.push_back(static_cast<char>(second));
      for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(random() % 0xFF));
      const int skip_reads = (at - 12) * 8 / 16;  // 16-bit reads up to a little before the 0xFF
      auto product = [&](std::vector<uint16_t>& values) {
        EntropyDecoder entropy(decoder_);
        if (values.empty()) {
          for (int i = 0; i < skip_reads; ++i) entropy.Bits(16);
        }
        for (int width : kReadWidths) values.push_back(entropy.Bits(width));
        entropy.Finish();
      };
      auto reference = [&](std::vector<uint16_t>& values) {
        if (values.empty()) {
          for (int i = 0; i < skip_reads; ++i) entropy_reference::ReadBits(decoder_, 16);
        }
        for (int width : kReadWidths) {
          values.push_back(entropy_reference::ReadBits(decoder_, width));
        }
      };
      const std::string what = "0xFF at " + std::to_string(at) + " then " +
                               std::to_string(second);
      const Reads expected = ReadAll(bytes, reference);
      const Reads got = ReadAll(bytes, product);
      ASSERT_EQ(got.values, expected.values) << what;
      ASSERT_EQ(got.states.size(), expected.states.size()) << what;
      for (std::size_t r = 0; r < got.states.size(); ++r) {
        ASSERT_EQ(got.states[r], expected.states[r]) << what << " run " << r;
      }
    }
  }
}

}  // namespace
