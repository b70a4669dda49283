// The marker codes of a JPEG file (ITU-T T.81 B.1.1.3, Table B.1): the byte
// after the 0xFF prefix.
#pragma once

#include <cstdint>

inline constexpr uint8_t kMarkerPrefix = 0xFF;
inline constexpr uint8_t kStuffedZero = 0x00;  // after a 0xFF inside entropy-coded data

inline constexpr uint8_t kTem = 0x01;

inline constexpr uint8_t kSof0 = 0xC0;  // baseline DCT
inline constexpr uint8_t kSof1 = 0xC1;  // extended sequential DCT, Huffman
inline constexpr uint8_t kSof2 = 0xC2;  // progressive DCT, Huffman
inline constexpr uint8_t kSof3 = 0xC3;  // lossless, Huffman
inline constexpr uint8_t kDht = 0xC4;
inline constexpr uint8_t kSof5 = 0xC5;  // differential sequential DCT, Huffman
inline constexpr uint8_t kSof6 = 0xC6;  // differential progressive DCT, Huffman
inline constexpr uint8_t kSof7 = 0xC7;  // differential lossless, Huffman
inline constexpr uint8_t kJpg = 0xC8;
inline constexpr uint8_t kSof9 = 0xC9;   // extended sequential DCT, arithmetic
inline constexpr uint8_t kSof10 = 0xCA;  // progressive DCT, arithmetic
inline constexpr uint8_t kSof11 = 0xCB;  // lossless, arithmetic
inline constexpr uint8_t kDac = 0xCC;
inline constexpr uint8_t kSof13 = 0xCD;  // differential sequential DCT, arithmetic
inline constexpr uint8_t kSof14 = 0xCE;  // differential progressive DCT, arithmetic
inline constexpr uint8_t kSof15 = 0xCF;  // differential lossless, arithmetic: the last frame code
inline constexpr uint8_t kRst0 = 0xD0;
inline constexpr uint8_t kRst7 = 0xD7;
inline constexpr uint8_t kSoi = 0xD8;
inline constexpr uint8_t kEoi = 0xD9;
inline constexpr uint8_t kSos = 0xDA;
inline constexpr uint8_t kDqt = 0xDB;
inline constexpr uint8_t kDnl = 0xDC;
inline constexpr uint8_t kDri = 0xDD;
inline constexpr uint8_t kApp0 = 0xE0;
inline constexpr uint8_t kApp9 = 0xE9;
inline constexpr uint8_t kApp15 = 0xEF;
inline constexpr uint8_t kCom = 0xFE;

constexpr bool IsRestartMarker(int code) { return code >= kRst0 && code <= kRst7; }

// SOF0 to SOF15: the codes from 0xC0 to 0xCF that are not DHT, JPG or DAC.
constexpr bool IsFrameMarker(int code) {
  return code >= kSof0 && code <= kSof15 && code != kDht && code != kJpg && code != kDac;
}

// The markers that stand alone, without a length and a segment: TEM, RST0 to RST7.
constexpr bool IsStandaloneMarker(int code) { return code == kTem || IsRestartMarker(code); }
