// Test support for the block-decoding kernels: Huffman tables built from a
// DHT's counts and symbols, an entropy-coded data writer, and a fixture that
// holds the decoding records and feeds the written bytes to the decoder as
// its input file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/fault.h"
#include "decode/scan_decoder.h"
#include "stream/coding_tables.h"
#include "stream/frame.h"
#include "stream/jpeg_input.h"
#include "support/harness.h"

// The decoding form of one DHT table, built by BuildHuffmanTable from the
// counts of code lengths 1 to 16 (their sum at most 256) and the symbols.
HuffmanTable HuffmanTableOf(const std::vector<int>& counts, const std::vector<int>& symbols);

struct HuffmanCode {
  uint32_t code;
  int length;
};

// The canonical code of every symbol (ITU-T T.81 C.2).
using HuffmanCodes = std::map<int, HuffmanCode>;
HuffmanCodes CodesOf(const std::vector<int>& counts, const std::vector<int>& symbols);

// The magnitude category of a coefficient value and its additional bits
// (T.81 F.1.2.1).
int CategoryOf(int value);
uint32_t MagnitudeBits(int value);

// Writes entropy-coded data most significant bit first, stuffing a zero
// byte after every 0xFF.
class EntropyWriter {
 public:
  void Bits(uint32_t value, int n);
  void Code(const HuffmanCodes& codes, int symbol);
  // A DC difference: its category's code and the magnitude bits.
  void DcDifference(const HuffmanCodes& dc, int difference);
  // The AC coefficients of zigzag positions 1 to 63 with runs, ZRL and EOB.
  void AcCoefficients(const HuffmanCodes& ac, const std::array<int, 64>& zigzag);
  // Pads the last byte with one-bits (T.81 F.1.2.3).
  void Pad();
  // Pads, then appends bytes as they are (markers).
  void Raw(const std::string& bytes);
  std::string Finish();

 private:
  void PutByte(uint8_t byte);
  std::string bytes_;
  uint32_t pending_ = 0;
  int pending_count_ = 0;
};

// One read by the product's entropy decoder, made on the decoder's records
// for that read and finished after it: the records between reads are the
// ones between MCUs.
uint16_t ReadBits(ScanDecoder& decoder, int n);
uint16_t DecodeSymbol(ScanDecoder& decoder, const HuffmanTable& table);

// A fault as the driver would print it: its text with its values through the
// formatted printer, and the exit code it ends the run with. "" and -1 when
// there is none.
std::string FaultMessage(const Status& fault);
int FaultExitCode(const Status& fault);

// The decoding records of one scan, cleared, with the decoder started on
// them (no restart interval, restarts not listed). Feed gives the decoder
// bytes through a file, with the read buffer and the bit reader empty so that
// the first bit read refills them. The files stay open until the test ends.
class DecoderFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void Feed(const std::string& bytes);
  // Feeds the bytes and runs `body` with output and exit captured
  // (RunCaptured resets the platform, which closes the files open before).
  ViewerRun FeedAndRun(const std::string& bytes, const std::function<void()>& body);
  // One component of h x v blocks per MCU for every entry of `hv`, scan
  // entry i naming frame component i, tables 0 (DC and AC: the standard
  // luminance tables of T.81 K.3) and quantisation table i % 4 filled with
  // `quant` x 16.
  void SetUpFrame(const std::vector<std::pair<int, int>>& hv, int quant = 1);
  // The restart interval, with the countdown armed as StartScanDecoder arms
  // it (interval + 1 on 16 bits).
  void ArmRestarts(uint16_t interval);
  // The 64 values of block (slot, column, row) of the decoder's McuBlocks.
  std::array<int16_t, 64> McuBlock(int slot, int column, int row) const;

  TempDir dir_;
  int fed_files_ = 0;
  HuffmanCodes dc_codes_;
  HuffmanCodes ac_codes_;
  JpegInput input_{};
  Frame frame_{};
  ScanHeader scan_{};
  CodingTables tables_{};
  ScanDecoder decoder_{};
};
