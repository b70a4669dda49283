#include "decode_test_support.h"

#include <cstdlib>
#include <cstring>

#include "platform/testing/platform_control.h"
#include "support/jpeg_builder.h"

HuffmanTable MakeHuffmanTable(const std::vector<int>& counts, const std::vector<int>& symbols) {
  HuffmanTable table{};
  uint16_t total = 0;
  uint16_t code = 0;
  for (int k = 0; k < 16; ++k) {
    table.valptr[k] = total;
    table.bits[k] = static_cast<uint16_t>(counts[k]);
    table.mincode[k] = code;
    for (int j = 0; j < counts[k]; ++j) {
      std::size_t index = static_cast<std::size_t>(total) + j;
      if (code + j < kHuffmanLookupSize && index < symbols.size()) {
        table.lookup[code + j] = static_cast<uint16_t>(symbols[index]);
      }
    }
    code = static_cast<uint16_t>(code + counts[k]);
    table.maxcode[k] = code;
    total = static_cast<uint16_t>(total + counts[k]);
    code = static_cast<uint16_t>(code * 2);
  }
  int shortest = 16;
  for (int k = 0; k < 16; ++k) {
    if (table.valptr[k] > 0) {
      shortest = k;
      break;
    }
  }
  table.defined = kAllOnes;
  table.min_length = static_cast<uint16_t>(shortest);
  table.min_length_minus_1 = static_cast<uint16_t>(shortest - 1);
  for (std::size_t i = 0; i < symbols.size() && i < kAcSymbolCount; ++i) {
    table.huffval[i] = static_cast<uint16_t>(symbols[i]);
  }
  return table;
}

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
  return static_cast<uint32_t>(value + (1 << CategoryOf(value)) - 1);
}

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
    for (; run > 15; run -= 16) Code(ac, 0xF0);
    int category = CategoryOf(zigzag[l]);
    Code(ac, run << 4 | category);
    Bits(MagnitudeBits(zigzag[l]), category);
    run = 0;
  }
  if (run > 0) Code(ac, 0x00);
}

void EntropyWriter::Pad() {
  if (pending_count_ > 0) Bits(0xFF, 8 - pending_count_);
}

void EntropyWriter::Raw(const std::string& bytes) {
  Pad();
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

void DecoderFixture::SetUp() {
  std::memset(static_cast<void*>(&program), 0, sizeof program);
  program.decoder.input_handle = -1;
  dc_codes_ = CodesOf(kStandardDcCounts, kStandardDcSymbols);
  ac_codes_ = CodesOf(kStandardAcCounts, kStandardAcSymbols);
}

void DecoderFixture::TearDown() { ResetPlatform(); }

void DecoderFixture::Feed(const std::string& bytes) {
  std::string path = dir_.File("scan" + std::to_string(fed_files_++) + ".bin");
  WriteFileBytes(path, bytes);
  OpenAsInput(path);
}

ViewerRun DecoderFixture::FeedAndRun(const std::string& bytes, const std::function<void()>& body) {
  return RunCaptured([&] {
    Feed(bytes);
    body();
  });
}

void DecoderFixture::SetUpFrame(const std::vector<std::pair<int, int>>& hv, int quant) {
  DecoderState& d = program.decoder;
  d.component_count = static_cast<int16_t>(hv.size());
  d.dc_tables[0] = MakeHuffmanTable(kStandardDcCounts, kStandardDcSymbols);
  d.ac_tables[0] = MakeHuffmanTable(kStandardAcCounts, kStandardAcSymbols);
  for (std::size_t i = 0; i < hv.size(); ++i) {
    int16_t id = static_cast<int16_t>(i + 1);
    int16_t table = static_cast<int16_t>(i % 4);
    d.components[i] = ComponentSpec{id, static_cast<int16_t>(hv[i].first),
                                    static_cast<int16_t>(hv[i].second), table, 0};
    d.scan_components[i] = ScanComponent{id, 0, 0, static_cast<int16_t>(i)};
    d.quant_tables[table].defined = kAllOnes;
    for (int16_t& value : d.quant_tables[table].values) value = static_cast<int16_t>(quant * 16);
  }
}

std::array<int16_t, 64> McuBlock(int slot, int column, int row) {
  std::array<int16_t, 64> block;
  std::memcpy(block.data(), program.mcu_blocks[slot][column][row], sizeof block);
  return block;
}
