/*
 * Builds both ends of an entropy-coding round trip. CodesOf and EntropyWriter turn symbols and
 * coefficients into coded bytes, and the fixture hands those bytes to the decoder through a file.
 * HuffmanTableOf and CodesOf take the same counts and symbols, so a decoding table and the
 * writer's codes agree when built from the same lists. The fixture's records are shared by its
 * methods: SetUp clears them and starts the decoder, SetUpFrame or ArmRestarts may then adjust
 * them, and Feed supplies the input before decoding.
 */
#include "decode_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "decode/entropy_decoder.h"
#include "platform_control.h"
#include "support/jpeg_builder.h"

// Entry k of `counts` is the number of codes of length k + 1, so `counts` needs kMaxCodeLength
// entries. A symbol list shorter than the total leaves the remaining symbols 0, and a longer one
// is cut at the total.
HuffmanTable HuffmanTableOf(const std::vector<int>& counts, const std::vector<int>& symbols) {
  uint8_t count_bytes[kMaxCodeLength] = {};
  int total = 0;
  for (int k = 0; k < kMaxCodeLength; ++k) {
    count_bytes[k] = static_cast<uint8_t>(counts[k]);
    total += counts[k];
  }
  if (total > kAcSymbolCount) throw std::invalid_argument("more symbols than a table holds");
  std::vector<uint8_t> symbol_bytes(static_cast<std::size_t>(total), 0);
  for (std::size_t i = 0; i < symbol_bytes.size() && i < symbols.size(); ++i) {
    symbol_bytes[i] = static_cast<uint8_t>(symbols[i]);
  }
  // A fresh working lookup: no entries inherited from an earlier table.
  std::vector<uint16_t> lookup(kHuffmanLookupSize, 0);
  HuffmanTable table{};
  BuildHuffmanTable(count_bytes, symbol_bytes.data(), lookup.data(), table);
  return table;
}

// Codes of one length are consecutive, and the doubling appends a zero bit for the next length.
// With two codes of length 2 and one of length 3, the first two are 00 and 01, then 2 doubles to
// 4, giving 100. `symbols` must hold at least as many entries as the counts add up to.
HuffmanCodes CodesOf(const std::vector<int>& counts, const std::vector<int>& symbols) {
  HuffmanCodes codes;
  uint32_t code = 0;
  std::size_t next = 0;
  for (int k = 0; k < 16; ++k) {
    for (int j = 0; j < counts[k]; ++j) codes[symbols[next++]] = HuffmanCode{code++, k + 1};
    code *= 2;
  }
  return codes;
}

uint16_t ReadBits(ScanDecoder& decoder, int n) {
  EntropyDecoder entropy(decoder);
  const uint16_t v = entropy.Bits(n);
  entropy.Finish();
  return v;
}

uint16_t DecodeSymbol(ScanDecoder& decoder, const HuffmanTable& table) {
  EntropyDecoder entropy(decoder);
  const uint16_t symbol = entropy.Symbol(table);
  entropy.Finish();
  return symbol;
}

// Counts the bits of the absolute value: -5 becomes 5, takes three shifts to reach 0 and gives 3.
// Zero gives 0.
int CategoryOf(int value) {
  int magnitude = std::abs(value);
  int category = 0;
  while (magnitude > 0) {
    ++category;
    magnitude >>= 1;
  }
  return category;
}

uint32_t MagnitudeBits(int value) {
  if (value >= 0) return static_cast<uint32_t>(value);
  // A negative value is shifted up by 2^category - 1, which leaves its top bit 0: -5 gives -5 + 8
  // - 1 = 2, written 010, while 5 is written 101.
  return static_cast<uint32_t>(value + (1 << CategoryOf(value)) - 1);
}

// Bits of `value` above the lowest n are ignored, and n = 0 writes nothing, as category 0 needs.
void EntropyWriter::Bits(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1);
    if (++pending_count_ == 8) {
      PutByte(static_cast<uint8_t>(pending_));
      pending_ = 0;
      pending_count_ = 0;
    }
  }
}

void EntropyWriter::Code(const HuffmanCodes& codes, int symbol) {
  // A symbol without a code makes at() throw std::out_of_range.
  const HuffmanCode& code = codes.at(symbol);
  Bits(code.code, code.length);
}

void EntropyWriter::DcDifference(const HuffmanCodes& dc, int difference) {
  int category = CategoryOf(difference);
  Code(dc, category);
  Bits(MagnitudeBits(difference), category);
}

void EntropyWriter::AcCoefficients(const HuffmanCodes& ac, const std::array<int, 64>& zigzag) {
  int run = 0;
  for (int l = 1; l < 64; ++l) {
    if (zigzag[l] == 0) {
      ++run;
      continue;
    }
    // A symbol has four bits for the run, so longer runs first give up 16 zeros per ZRL: a run of
    // 35 writes two and leaves 3 for the coefficient's own symbol. This is reached only at a
    // non-zero value, so trailing zeros produce no ZRL.
    for (; run > 15; run -= 16) Code(ac, 0xF0);
    int category = CategoryOf(zigzag[l]);
    Code(ac, run << 4 | category);
    Bits(MagnitudeBits(zigzag[l]), category);
    run = 0;
  }
  // One EOB stands for all the trailing zeros; a block whose position 63 is non-zero ends without
  // one.
  if (run > 0) Code(ac, 0x00);
}

void EntropyWriter::Pad() {
  // With 3 bits pending this writes 5 ones; on a byte boundary it adds nothing.
  if (pending_count_ > 0) Bits(0xFF, 8 - pending_count_);
}

void EntropyWriter::Raw(const std::string& bytes) {
  Pad();
  // Appended without PutByte, so the 0xFF of a marker gets no stuffed zero.
  bytes_ += bytes;
}

std::string EntropyWriter::Finish() {
  Pad();
  return bytes_;
}

void EntropyWriter::PutByte(uint8_t byte) {
  bytes_.push_back(static_cast<char>(byte));
  if (byte == 0xFF) bytes_.push_back('\0');
}

std::string FaultMessage(const Status& fault) {
  if (!fault) return "";
  if (fault->printer != FaultPrinter::kFormatted || fault->text == nullptr) return "(not formatted)";
  char text[256];
  // All three values are passed whatever the text uses, since printf ignores surplus arguments.
  // Text beyond 255 characters is cut.
  std::snprintf(text, sizeof text, fault->text, fault->values[0], fault->values[1],
                fault->values[2]);
  return text;
}

int FaultExitCode(const Status& fault) { return fault ? ToInt(fault->code) : -1; }

void DecoderFixture::SetUp() {
  input_ = JpegInput{};
  frame_ = Frame{};
  scan_ = ScanHeader{};
  tables_ = CodingTables{};
  decoder_ = ScanDecoder{};
  StartScanDecoder(decoder_, input_.buffer, frame_, scan_, tables_, false);
  dc_codes_ = CodesOf(kStandardDcCounts, kStandardDcSymbols);
  ac_codes_ = CodesOf(kStandardAcCounts, kStandardAcSymbols);
}

void DecoderFixture::TearDown() { ResetPlatform(); }

void DecoderFixture::Feed(const std::string& bytes) {
  // A new name for each feed keeps a file that is still open from being overwritten.
  std::string path = dir_.File("scan" + std::to_string(fed_files_++) + ".bin");
  WriteFileBytes(path, bytes);
  OpenAsInput(input_.buffer, path);
  // Drops bits left from the previous feed; the rest of decoder_ carries over.
  decoder_.bits = BitReader{};
}

ViewerRun DecoderFixture::FeedAndRun(const std::string& bytes, const std::function<void()>& body) {
  return RunCaptured([&] {
    // Feeding has to happen inside the captured run, or its platform reset would close the file.
    Feed(bytes);
    body();
  });
}

void DecoderFixture::SetUpFrame(const std::vector<std::pair<int, int>>& hv, int quant) {
  frame_.component_count = static_cast<int16_t>(hv.size());
  scan_.entry_count = static_cast<int16_t>(hv.size());
  scan_.interleaved = hv.size() > 1;
  tables_.dc_tables[0] = HuffmanTableOf(kStandardDcCounts, kStandardDcSymbols);
  tables_.ac_tables[0] = HuffmanTableOf(kStandardAcCounts, kStandardAcSymbols);
  for (std::size_t i = 0; i < hv.size(); ++i) {
    int16_t id = static_cast<int16_t>(i + 1);
    int16_t table = static_cast<int16_t>(i % 4);
    frame_.components[i] = ComponentSpec{id, static_cast<int16_t>(hv[i].first),
                                         static_cast<int16_t>(hv[i].second), table};
    // The maxima only grow from what frame_ already holds, so a second call with smaller factors
    // keeps the larger ones.
    frame_.max_h = std::max(frame_.max_h, frame_.components[i].h);
    frame_.max_v = std::max(frame_.max_v, frame_.components[i].v);
    scan_.entries[i] = ScanComponent{id, 0, 0, static_cast<int16_t>(i)};
    tables_.quant_tables[table].defined = true;
    // `quant` can go up to 2047 before the product leaves 16 bits.
    for (int16_t& value : tables_.quant_tables[table].values) value = static_cast<int16_t>(quant * 16);
  }
}

void DecoderFixture::ArmRestarts(uint16_t interval) {
  // Must be set before the decoder is started again, which arms the countdown from it.
  tables_.restart_interval = interval;
  StartScanDecoder(decoder_, input_.buffer, frame_, scan_, tables_, decoder_.lists_restarts);
}

std::array<int16_t, 64> DecoderFixture::McuBlock(int slot, int column, int row) const {
  std::array<int16_t, 64> block;
  std::memcpy(block.data(), decoder_.blocks.values[slot][column][row], sizeof block);
  return block;
}
