#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "common/viewer_options.h"
#include "decode_entropy_reference.h"
#include "decode_test_support.h"
#include "stream/header_reader.h"
#include "stream/segment_readers.h"
#include "support/jpeg_builder.h"

namespace {

class HuffmanTest : public DecoderFixture {
 protected:
  // The table as ReadDht builds it from a DHT segment (DC 0, or AC 0).
  HuffmanTable TableFromDht(bool ac, const std::vector<int>& counts,
                            const std::vector<int>& symbols) {
    std::string body = DhtTableBody(ac ? 0x10 : 0x00, counts, symbols);
    RunSettings settings{};
    const ViewerOptions options{};
    HeaderReader reader{input_, frame_, scan_, tables_, settings, options, Pass::kFirst};
    Status fault;
    ViewerRun run = FeedAndRun(Word(static_cast<int>(body.size()) + 2) + body,
                               [&] { fault = ReadDht(reader); });
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_FALSE(fault);
    return ac ? tables_.ac_tables[0] : tables_.dc_tables[0];
  }
};

// T.81 K.3's luminance DC table as the decoder sees it (T.81 C.2, F.2.2.3),
// built by ReadDht, and the same by BuildHuffmanTable on its own (the tests'
// tables).
TEST_F(HuffmanTest, StandardLuminanceDcDecodingForm) {
  HuffmanTable table = TableFromDht(false, kStandardDcCounts, kStandardDcSymbols);
  // The tests' builder agrees wherever the decoder looks.
  HuffmanTable own = HuffmanTableOf(kStandardDcCounts, kStandardDcSymbols);
  EXPECT_EQ(own.min_length_minus_1, table.min_length_minus_1);
  EXPECT_EQ(std::memcmp(own.mincode, table.mincode, sizeof own.mincode), 0);
  EXPECT_EQ(std::memcmp(own.maxcode, table.maxcode, sizeof own.maxcode), 0);
  EXPECT_EQ(std::memcmp(own.valptr, table.valptr, sizeof own.valptr), 0);
  EXPECT_EQ(std::memcmp(own.huffval, table.huffval, 12 * sizeof own.huffval[0]), 0);
  for (const auto& [symbol, code] : CodesOf(kStandardDcCounts, kStandardDcSymbols)) {
    EXPECT_EQ(own.lookup[code.code], table.lookup[code.code]) << symbol;
  }
  EXPECT_TRUE(table.defined);
  EXPECT_EQ(table.min_length_minus_1, 1);  // the shortest code has 2 bits
  // After length 9 no codes: each first code is twice the last end.
  const std::vector<uint16_t> mincode = {0,   0,    2,    14,   30,   62,    126,   254,
                                         510, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
  const std::vector<uint16_t> maxcode = {0,   1,    7,    15,   31,   63,    127,   255,
                                         511, 1022, 2044, 4088, 8176, 16352, 32704, 65408};
  const std::vector<uint16_t> valptr = {0, 0, 1, 6, 7, 8, 9, 10, 11, 12, 12, 12, 12, 12, 12, 12};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(table.mincode[k], mincode[k]) << k;
    EXPECT_EQ(table.maxcode[k], maxcode[k]) << k;
    EXPECT_EQ(table.valptr[k], valptr[k]) << k;
  }
  EXPECT_EQ(table.lookup[0], 0);
  for (int v = 2; v <= 6; ++v) EXPECT_EQ(table.lookup[v], v - 1);
  EXPECT_EQ(table.lookup[14], 6);
  EXPECT_EQ(table.lookup[510], 11);
}

// Every symbol of the standard tables as ReadDht builds them, each behind a few bits of offset so
// that codes straddle bytes; the AC table's 16-bit codes have values of 1024
// and more and go through valptr.
TEST_F(HuffmanTest, DecodesEverySymbolOfTheStandardTables) {
  struct Table {
    const std::vector<int>& counts;
    const std::vector<int>& symbols;
  };
  for (const Table& t : {Table{kStandardDcCounts, kStandardDcSymbols},
                         Table{kStandardAcCounts, kStandardAcSymbols}}) {
    SetUp();
    HuffmanTable table = TableFromDht(&t.counts == &kStandardAcCounts, t.counts, t.symbols);
    HuffmanCodes codes = CodesOf(t.counts, t.symbols);
    EntropyWriter writer;
    int offset = 0;
    for (int symbol : t.symbols) {
      writer.Bits(0x5, offset % 4);
      writer.Code(codes, symbol);
      ++offset;
    }
    writer.Bits(0x2A, 6);
    Feed(writer.Finish());
    offset = 0;
    for (int symbol : t.symbols) {
      ReadBits(decoder_, offset % 4);
      EXPECT_EQ(DecodeSymbol(decoder_, table), symbol) << std::hex << symbol;
      ++offset;
    }
    EXPECT_EQ(ReadBits(decoder_, 6), 0x2A);
  }
  HuffmanCodes ac = CodesOf(kStandardAcCounts, kStandardAcSymbols);
  EXPECT_EQ(ac.at(0xFA).length, 16);
  EXPECT_GE(ac.at(0xFA).code, 1024u);
}

// The one code of a table whose only length is 16 is 0000 0000 0000 0000: a
// long code of small value, found in lookup.
TEST_F(HuffmanTest, LongCodeOfSmallValueComesFromLookup) {
  std::vector<int> counts(16, 0);
  counts[15] = 1;
  HuffmanTable table = HuffmanTableOf(counts, {0x37});
  EXPECT_EQ(table.min_length_minus_1, 15);
  Feed(std::string("\x00\x00\x00\x00\xC0", 5));
  EXPECT_EQ(DecodeSymbol(decoder_, table), 0x37);
  EXPECT_EQ(DecodeSymbol(decoder_, table), 0x37);
  EXPECT_EQ(ReadBits(decoder_, 2), 0x3);
}

// A pattern that is no code within 16 bits gives symbol 0 and consumes those
// 16 bits.
TEST_F(HuffmanTest, PatternWithoutCodeDecodesAsSymbolZero) {
  std::vector<int> counts(16, 0);
  counts[0] = 1;  // the code 0 only
  HuffmanTable table = HuffmanTableOf(counts, {0x25});
  Feed(std::string("\x7F\xFF\x00\xFF\x00\x80", 6));
  EXPECT_EQ(DecodeSymbol(decoder_, table), 0x25);
  EXPECT_EQ(DecodeSymbol(decoder_, table), 0);  // sixteen one-bits
  EXPECT_EQ(ReadBits(decoder_, 8), 0xFF);       // seven bits of the second FF, one of 80
}

// Corrupt tables (counts far beyond what codes of their lengths can hold,
// with as many symbols as a DHT segment may give a table, empty tables) on
// random data: every symbol comes from inside the table.
TEST_F(HuffmanTest, CorruptTablesNeverReadOutsideThemselves) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 60; ++trial) {
    SetUp();
    // Few codes of every length; or none below a random length and up to
    // 255 of each length from there (the lengths beyond the 256th symbol
    // left empty, as the DHT reader admits no more), so that long codes of
    // large value point far past the symbols; or no codes at all.
    std::vector<int> counts(16);
    const int first_length = static_cast<int>(random() % 11);
    for (int k = 0; k < 16; ++k) {
      if (trial % 2 == 0) counts[k] = static_cast<int>(random() % 4);
      if (trial % 2 == 1 && k >= first_length) counts[k] = static_cast<int>(random() % 256);
    }
    if (trial == 0) counts.assign(16, 0);
    int total = 0;
    for (int& count : counts) {
      count = std::min(count, kAcSymbolCount - total);
      total += count;
    }
    std::vector<int> symbols(kAcSymbolCount);
    for (int& symbol : symbols) symbol = static_cast<int>(random() % 256);
    HuffmanTable table = HuffmanTableOf(counts, symbols);
    std::string data;
    for (int i = 0; i < 600; ++i) {
      uint8_t byte = static_cast<uint8_t>(random());
      data.push_back(static_cast<char>(byte));
      if (byte == 0xFF) data.push_back('\0');
    }
    Feed(data);
    for (int i = 0; i < 200; ++i) EXPECT_LE(DecodeSymbol(decoder_, table), 255);
  }
}

// The peek-and-lookup entries against the reference reading: for every
// kFastLookupBits-bit pattern that completes a code, the reference, fed the
// pattern and random bits up to 16, gives the entry's symbol, takes its code
// length, and where the value is folded in reads the same extended value;
// the skip entry takes the code and its additional bits. Standard,
// oversubscribed and long-code tables, and one whose lookup entries are
// inherited.
TEST_F(HuffmanTest, FastEntriesFollowTheReferenceReading) {
  namespace reference = entropy_reference;
  std::mt19937 random(3);
  uint16_t inherited[kHuffmanLookupSize];
  for (uint16_t& entry : inherited) entry = static_cast<uint16_t>(random() % 256);
  std::vector<int> symbols(kAcSymbolCount);
  for (int& symbol : symbols) symbol = static_cast<int>(random() % 256);
  struct Case {
    std::vector<int> counts;
    const std::vector<int>* symbols;
    bool inherit;
  };
  const std::vector<Case> cases = {
      {kStandardDcCounts, &kStandardDcSymbols, false},
      {kStandardAcCounts, &kStandardAcSymbols, false},
      {{0, 3, 9, 20, 5, 1, 0, 7, 0, 0, 40, 2, 0, 0, 0, 9}, &symbols, false},  // oversubscribed
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 8, 30, 60}, &symbols, false},  // 12 bits and up
      {{0, 1, 1, 1, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}, &symbols, true},     // inherited lookup
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SetUp();
    uint8_t counts[kMaxCodeLength];
    uint8_t bytes[kAcSymbolCount];
    for (int k = 0; k < kMaxCodeLength; ++k) counts[k] = static_cast<uint8_t>(cases[c].counts[k]);
    for (std::size_t i = 0; i < cases[c].symbols->size() && i < kAcSymbolCount; ++i) {
      bytes[i] = static_cast<uint8_t>((*cases[c].symbols)[i]);
    }
    uint16_t lookup[kHuffmanLookupSize] = {};
    if (cases[c].inherit) std::memcpy(lookup, inherited, sizeof lookup);
    HuffmanTable table{};
    BuildHuffmanTable(counts, bytes, lookup, table);
    EntropyWriter writer;
    std::vector<uint32_t> words;
    int resolved = 0;
    for (uint32_t p = 0; p < kFastLookupSize; ++p) {
      if (table.fast[p] == 0) {
        EXPECT_EQ(table.skip[p], 0) << p;
        continue;
      }
      ++resolved;
      const int behind = 16 - kFastLookupBits;  // random bits after the pattern
      const uint32_t word = p << behind | static_cast<uint32_t>(random() % (1u << behind));
      words.push_back(word);
      writer.Bits(word, 16);
    }
    Feed(writer.Finish());
    std::size_t next = 0;
    for (uint32_t p = 0; p < kFastLookupSize; ++p) {
      const uint32_t entry = table.fast[p];
      if (entry == 0) continue;
      const uint32_t word = words[next++];
      const int length = FastCodeLength(entry);
      ASSERT_EQ(reference::DecodeSymbol(decoder_, table), FastSymbol(entry))
          << c << " pattern " << p;
      const int size = static_cast<int>(FastSymbol(entry) & 15);
      int taken = length;
      if (FastFoldedLength(entry) != 0) {
        EXPECT_EQ(FastFoldedLength(entry), length + size) << p;
        EXPECT_EQ(reference::Extend(reference::ReadBits(decoder_, size), size),
                  FastFoldedValue(entry))
            << p;
        taken += size;
      } else {
        EXPECT_GT(length + size, kFastLookupBits) << p;
      }
      EXPECT_EQ(SkipBitCount(table.skip[p]), length + size) << p;
      ASSERT_EQ(reference::ReadBits(decoder_, 16 - taken), word & ((1u << (16 - taken)) - 1))
          << c << " " << p;
    }
    // Only the table without codes of kFastLookupBits bits or less has no entries.
    EXPECT_EQ(resolved == 0, c == 3) << c;
  }
}

}  // namespace
