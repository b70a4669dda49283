// Fixtures of the kinds cameras and phones make: an EXIF segment with an
// orientation, sequential files whose components come in scans of their own
// (cjpeg -scans), and CMYK or YCCK files (libjpeg's own encoder, which cjpeg
// does not offer for them), with the reference conversions to judge them.
#pragma once

#include <string>
#include <vector>

#include "cjpeg.h"

// The body of an APP1 "Exif" segment whose first image directory holds the
// orientation tag (and one tag before it), in Intel or Motorola byte order.
std::string ExifBody(int orientation, bool little_endian = false);

// The file with the APP0 segment cjpeg writes after SOI replaced by an
// APP1 "Exif" segment of `orientation`, as a camera writes it.
std::string WithExifOrientation(const std::string& jpeg, int orientation, bool little_endian = false);

// cjpeg's sequential file of the picture with each component in a scan of
// its own (a scan script of one component a line).
std::string CjpegSeparateScans(const Image& image, const std::vector<std::string>& options = {});

// A four-component file from libjpeg's encoder: the samples of `image` (4
// channels) as CMYK, stored as CMYK or converted to YCCK, with the Adobe
// segment libjpeg writes for them.
std::string EncodeFourComponents(const Image& image, bool ycck, int quality = 90);

// A CMYK picture: the ink amounts of the synthetic photo and a black ramp.
Image SyntheticCmyk(int width, int height, unsigned seed = 1);

// The reference of the lossy colour conversion: djpeg | cjpeg -quality 95
// -sample 1x1.
std::string DjpegThenCjpeg95(const std::string& jpeg);

// The reference of the lossless ones: jpegtran -copy all with `options`.
std::string Jpegtran(const std::string& jpeg, const std::vector<std::string>& options = {});

// jpegtran's options for an EXIF orientation (2 to 8), trimmed: "-trim",
// "-flip horizontal", ...
std::vector<std::string> JpegtranOrientation(int orientation);
