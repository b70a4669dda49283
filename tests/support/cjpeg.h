// Synthetic pictures and libjpeg's own tools: fixtures are encoded with cjpeg
// and judged against djpeg's decode of the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;              // 1 grey, 3 RGB
  std::vector<uint8_t> samples;  // row by row, channels interleaved

  uint8_t at(int x, int y, int c = 0) const {
    return samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
  }
};

// A natural-looking picture: smooth gradients, soft shapes, edges and a
// little texture, the same for the same seed.
Image SyntheticPhoto(int width, int height, int channels, unsigned seed = 1);

// A colour picture of 8 x 8 blocks, each of one random colour (the same for
// the same seed): as many colours as blocks, for the palette selection's
// limits.
Image ColourBlocks(int width, int height, unsigned seed);

// A PGM (1 channel) or PPM (3 channels) file of the image.
std::string ToPnm(const Image& image);
Image FromPnm(const std::string& pnm);

// cjpeg's JPEG of the image, e.g. Cjpeg(img, {"-quality", "75", "-sample", "2x2"}).
std::string Cjpeg(const Image& image, const std::vector<std::string>& options = {});

// djpeg's decode of a JPEG, e.g. Djpeg(jpeg, {"-dct", "int", "-grayscale"}).
Image Djpeg(const std::string& jpeg, const std::vector<std::string>& options = {});

// Peak signal-to-noise ratio in dB of two images of one size (channel
// `channel` of each, or all channels with -1).
double Psnr(const Image& a, const Image& b, int channel = -1);
