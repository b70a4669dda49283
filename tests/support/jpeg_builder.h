// A byte-level builder for JPEG fixtures: markers, segments with their
// length words, and the usual tables, so a test can make exactly the file
// that shows a fault.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct FrameComponent {
  int id;
  int h;
  int v;
  int quant_table;
};

struct ScanEntry {
  int id;
  int tables;  // Td << 4 | Ta
};

class JpegBuilder {
 public:
  JpegBuilder& Raw(const std::string& bytes);
  JpegBuilder& Bytes(std::initializer_list<int> bytes);
  JpegBuilder& Marker(int code);  // FF code
  // FF code, the length word (body size + 2) and the body.
  JpegBuilder& Segment(int code, const std::string& body);
  // FF code and an explicit length word, then the body as given.
  JpegBuilder& SegmentWithLength(int code, int length_word, const std::string& body);

  JpegBuilder& Soi() { return Marker(0xD8); }
  JpegBuilder& Eoi() { return Marker(0xD9); }
  JpegBuilder& Sof(int code, int precision, int height, int width,
                   const std::vector<FrameComponent>& components);
  JpegBuilder& Sof0(int height, int width, const std::vector<FrameComponent>& components) {
    return Sof(0xC0, 8, height, width, components);
  }
  JpegBuilder& Sos(const std::vector<ScanEntry>& entries);
  // An 8-bit quantisation table (Pq = 0) of 64 values in zigzag order.
  JpegBuilder& Dqt8(int table, const std::vector<int>& values);
  JpegBuilder& Dqt8(int table, int value) { return Dqt8(table, std::vector<int>(64, value)); }
  // One Huffman table: class-and-number byte, 16 counts, symbols.
  JpegBuilder& Dht(int class_and_number, const std::vector<int>& counts,
                   const std::vector<int>& symbols);
  // The standard luminance DC (class 0) and AC (class 1) tables of ITU-T T.81 K.3.
  JpegBuilder& StandardLuminanceTables(int number);
  JpegBuilder& Dri(int interval);
  JpegBuilder& App0Jfif(int major = 1, int minor = 1);
  // APP9 "ZEPHA" 0, code, payload.
  JpegBuilder& Zepha(int code, const std::string& payload);
  JpegBuilder& Com(const std::string& text);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Big-endian word.
std::string Word(int value);

// The body of a DHT table (class-and-number, counts, symbols), for building
// segments that hold several tables.
std::string DhtTableBody(int class_and_number, const std::vector<int>& counts,
                         const std::vector<int>& symbols);

// The standard tables of ITU-T T.81 K.3 (luminance DC and AC).
extern const std::vector<int> kStandardDcCounts;
extern const std::vector<int> kStandardDcSymbols;
extern const std::vector<int> kStandardAcCounts;
extern const std::vector<int> kStandardAcSymbols;
