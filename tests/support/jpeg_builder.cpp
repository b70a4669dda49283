/*
 * Assembles JPEG byte streams by appending to one string, in the order of the calls. The methods
 * for particular segments build a body and pass it to Segment, which works out the length word and
 * leaves the writing to SegmentWithLength. Each building method returns the builder, so calls
 * chain. Values are not validated, which lets a test write inconsistent or broken files on
 * purpose.
 */
#include "jpeg_builder.h"

// Only the low 16 bits are kept: 0x1234 gives 12 34, and 0x10000 gives 00 00.
std::string Word(int value) {
  std::string w;
  w += static_cast<char>((value >> 8) & 0xFF);
  w += static_cast<char>(value & 0xFF);
  return w;
}

JpegBuilder& JpegBuilder::Raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

JpegBuilder& JpegBuilder::Bytes(std::initializer_list<int> bytes) {
  for (int b : bytes) bytes_ += static_cast<char>(b & 0xFF);
  return *this;
}

JpegBuilder& JpegBuilder::Marker(int code) { return Bytes({0xFF, code}); }

JpegBuilder& JpegBuilder::Segment(int code, const std::string& body) {
  // The length word counts itself but not the marker. A body of 65533 bytes is the longest it can
  // describe; one more wraps the word to 0.
  return SegmentWithLength(code, static_cast<int>(body.size()) + 2, body);
}

JpegBuilder& JpegBuilder::SegmentWithLength(int code, int length_word, const std::string& body) {
  Marker(code);
  bytes_ += Word(length_word);
  bytes_ += body;
  return *this;
}

// The body takes 6 bytes plus 3 for each component, so three components give 15 bytes and a length
// word of 17.
JpegBuilder& JpegBuilder::Sof(int code, int precision, int height, int width,
                              const std::vector<FrameComponent>& components) {
  std::string body;
  body += static_cast<char>(precision);
  body += Word(height);
  body += Word(width);
  body += static_cast<char>(components.size());
  for (const FrameComponent& c : components) {
    body += static_cast<char>(c.id);
    // Both sampling factors share one byte: h = 2 and v = 1 give 0x21. Each must stay below 16, or
    // v spills into h's half.
    body += static_cast<char>((c.h << 4) | c.v);
    body += static_cast<char>(c.quant_table);
  }
  return Segment(code, body);
}

JpegBuilder& JpegBuilder::Sos(const std::vector<ScanEntry>& entries) {
  std::string body;
  body += static_cast<char>(entries.size());
  for (const ScanEntry& e : entries) {
    body += static_cast<char>(e.id);
    body += static_cast<char>(e.tables);
  }
  // The explicit count of 3 is needed because the text starts with a zero byte, where a plain C
  // string would end.
  body += std::string("\x00\x3F\x00", 3);  // Ss, Se, Ah/Al of a sequential scan
  return Segment(0xDA, body);
}

// The table byte is written as given, so its upper half must be 0 for 8-bit values. The number of
// values is not checked; 64 of them give a length word of 67.
JpegBuilder& JpegBuilder::Dqt8(int table, const std::vector<int>& values) {
  std::string body;
  body += static_cast<char>(table);
  for (int v : values) body += static_cast<char>(v);
  return Segment(0xDB, body);
}

// The counts should add up to the number of symbols, since a reader uses them to find where the
// table ends. The standard DC table takes 1 + 16 + 12 = 29 bytes.
std::string DhtTableBody(int class_and_number, const std::vector<int>& counts,
                         const std::vector<int>& symbols) {
  std::string body;
  body += static_cast<char>(class_and_number);
  for (int c : counts) body += static_cast<char>(c);
  for (int s : symbols) body += static_cast<char>(s);
  return body;
}

JpegBuilder& JpegBuilder::Dht(int class_and_number, const std::vector<int>& counts,
                              const std::vector<int>& symbols) {
  return Segment(0xC4, DhtTableBody(class_and_number, counts, symbols));
}

// Entry i is the number of codes of i + 1 bits: one of 2 bits, five of 3 bits, then one each of 4
// to 9 bits, 12 in all. The extern declarations in the header give these constants external
// linkage, so that include must stay.
const std::vector<int> kStandardDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int> kStandardDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// These counts add up to 162, the number of AC symbols below; 0x7D puts 125 of them at 16 bits.
const std::vector<int> kStandardAcCounts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
// The upper half of a symbol is the run of zero coefficients and the lower half the bit size of
// the next one. 0x00 ends the block and 0xF0 stands for sixteen zeros. The order follows code
// length, so it must not be sorted.
const std::vector<int> kStandardAcSymbols = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
    0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
    0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// Writes two separate DHT segments. Number 1 gives the class-and-number bytes 0x01 for DC and 0x11
// for AC.
JpegBuilder& JpegBuilder::StandardLuminanceTables(int number) {
  Dht(number, kStandardDcCounts, kStandardDcSymbols);
  return Dht(0x10 | number, kStandardAcCounts, kStandardAcSymbols);
}

JpegBuilder& JpegBuilder::Dri(int interval) { return Segment(0xDD, Word(interval)); }

JpegBuilder& JpegBuilder::App0Jfif(int major, int minor) {
  // The count of 5 includes the zero byte that ends the identifier.
  std::string body("JFIF\0", 5);
  body += static_cast<char>(major);
  body += static_cast<char>(minor);
  // Density units 0, densities 1 by 1 and a thumbnail of 0 by 0 complete a 14-byte body, so the
  // length word is 16.
  body += std::string("\x00\x00\x01\x00\x01\x00\x00", 7);
  return Segment(0xE0, body);
}

JpegBuilder& JpegBuilder::Zepha(int code, const std::string& payload) {
  // The count of 6 keeps the terminating zero, so the code byte is at offset 6 of the body and the
  // payload at 7.
  std::string body("ZEPHA\0", 6);
  body += static_cast<char>(code);
  body += payload;
  return Segment(0xE9, body);
}

JpegBuilder& JpegBuilder::Com(const std::string& text) { return Segment(0xFE, text); }
