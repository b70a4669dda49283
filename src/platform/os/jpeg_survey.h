// What the headers of a JPEG file say before its first scan: the first frame,
// the colours its samples hold, the EXIF orientation and how many components
// the first scan holds. Read by walking the markers, without libjpeg, so that
// a run can tell cheaply whether a file needs a conversion (MIRUKA_CONVERT=1,
// jpeg_conversion.h) or a note.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// The first frame header of a file, as its first markers give it.
struct FirstFrame {
  bool found = false;    // a start-of-frame marker came before SOS, EOI or the end
  uint8_t sof_code = 0;  // 0xC0 to 0xCF (not 0xC4, 0xC8, 0xCC)
  int height = 0;
  int width = 0;
  struct Sampling {
    int h;
    int v;
    int id = 0;  // the component identifier Ci
  };
  std::vector<Sampling> components;  // as many as the header holds whole
};

// The colours the samples of a frame hold, decided as libjpeg decides them:
// a JFIF segment means YCbCr; else an Adobe segment's transform (0: RGB or
// CMYK, 2: YCCK); else the component identifiers 'R', 'G', 'B'; four
// components are CMYK unless an Adobe segment says YCCK.
enum class StoredColours {
  kYccOrGrey,  // what the viewer decodes: YCbCr, greyscale, anything else
  kRgb,
  kCmyk,
  kYcck,
};

// The EXIF orientation that shows a picture as it was taken: 1 as stored,
// 2 to 8 mirrored and/or turned.
constexpr int kUprightOrientation = 1;

struct FileSurvey {
  FirstFrame frame;
  bool jfif = false;        // an APP0 "JFIF" segment came before the first scan
  int adobe_transform = -1;  // the last APP14 "Adobe" segment's transform; -1 without one
  bool exif = false;         // an APP1 "Exif" segment came
  int orientation = kUprightOrientation;  // of the first APP1 "Exif" segment, 1 to 8
  bool exif_first = false;  // the first segment after SOI is APP1 "Exif"
  int first_scan_components = 0;  // Ns of the first scan header; 0 when none came
};

// Walks the markers of `file` from its start of image (its first two bytes)
// up to the first scan header, skipping the segments it does not need by
// their length words. Reads from the current position; leaves it anywhere.
FileSurvey SurveyFile(std::FILE* file);

// The first frame alone (SurveyFile's).
FirstFrame ReadFirstFrame(std::FILE* file);

StoredColours ColoursOf(const FileSurvey& survey);

// The orientation an APP1 body ("Exif\0\0" and a TIFF structure) gives in its
// first image directory; 0 when it gives none in 1 to 8.
int ExifOrientation(const uint8_t* body, std::size_t size);

// The bytes the coefficients of the whole picture take in libjpeg: for each
// component its blocks, rounded up to whole sampling units, 128 bytes each.
// 0 when the sampling factors are out of range (libjpeg refuses the frame).
uint64_t CoefficientBytes(const FirstFrame& frame);
