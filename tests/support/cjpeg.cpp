/*
 * Makes repeatable test pictures, carries them to and from cjpeg and djpeg as binary PNM over
 * pipes, and measures how far two pictures differ. An encode goes from Image through ToPnm to the
 * tool, and a decode comes back through FromPnm. The generators draw on no outside state, so equal
 * arguments give equal samples. Tool failures, malformed PNM and mismatched sizes are reported as
 * std::runtime_error.
 */
#include "cjpeg.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "harness.h"

Image ColourBlocks(int width, int height, unsigned seed) {
  Image image{width, height, 3, {}};
  image.samples.resize(static_cast<std::size_t>(width) * height * 3);
  unsigned state = seed;
  // Only whole blocks are painted: at a width of 20, two blocks fill columns 0 to 15 and columns
  // 16 to 19 stay black.
  for (int by = 0; by < height / 8; ++by) {
    for (int bx = 0; bx < width / 8; ++bx) {
      uint8_t colour[3];
      for (uint8_t& c : colour) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere; the
        // colour is taken from bits 16 to 23 because the low bits of such a generator repeat
        // quickly.
        state = state * 1103515245u + 12345u;
        c = static_cast<uint8_t>(state >> 16);
      }
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          for (int c = 0; c < 3; ++c) {
            image.samples[((static_cast<std::size_t>(by) * 8 + y) * width + bx * 8 + x) * 3 + c] =
                colour[c];
          }
        }
      }
    }
  }
  return image;
}

Image SyntheticPhoto(int width, int height, int channels, unsigned seed) {
  Image image{width, height, channels, {}};
  image.samples.resize(static_cast<std::size_t>(width) * height * channels);
  // The seed sets both this grain sequence and the phase of the sky wave below.
  unsigned noise = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / width;
      double v = static_cast<double>(y) / height;
      double sky = 0.5 + 0.35 * std::sin(2.1 * u + 1.3 * v + seed);
      double dx = u - 0.62;
      double dy = v - 0.45;
      bool in_disc = dx * dx + dy * dy < 0.05;  // a soft-edged shape
      bool in_band = v > 0.72 && v < 0.78;      // a hard horizontal edge
      // One step for each pixel, outside the channel loop, so all channels share the same grain
      // and it adds no colour noise.
      noise = noise * 1103515245u + 12345u;
      // Maps 0 to 255 onto -0.03 to 0.03, at most about 7.65 levels either way.
      double grain = (static_cast<double>((noise >> 16) & 0xFF) - 127.5) / 127.5 * 0.03;
      for (int c = 0; c < channels; ++c) {
        double base = sky + 0.15 * std::cos(5.0 * u * (c + 1) + 3.0 * v);
        if (in_disc) base = 0.85 - 0.3 * c * (dx + 0.3);
        if (in_band) base = 0.1 + 0.05 * c;
        double level = 255.0 * (base + grain);
        // Clamped before the cast, since converting an out-of-range double to uint8_t is
        // undefined.
        if (level < 0) level = 0;
        if (level > 255) level = 255;
        image.samples[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>(level);
      }
    }
  }
  return image;
}

// Meant for 1 or 3 channels, the only layouts P5 and P6 describe.
std::string ToPnm(const Image& image) {
  std::ostringstream out;
  out << (image.channels == 1 ? "P5" : "P6") << "\n"
      << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.samples.data()),
            static_cast<std::streamsize>(image.samples.size()));
  return out.str();
}

Image FromPnm(const std::string& pnm) {
  std::istringstream in(pnm);
  std::string magic;
  int width = 0;
  int height = 0;
  int max_value = 0;
  in >> magic >> width >> height >> max_value;
  // Takes exactly the one whitespace byte that ends the header. Skipping more would eat samples
  // whose values happen to be whitespace, such as 10 or 32.
  in.get();
  // A header that fails to parse leaves max_value at 0, so it is rejected here too, before any
  // samples are allocated.
  if ((magic != "P5" && magic != "P6") || max_value != 255) throw std::runtime_error("not PNM");
  Image image{width, height, magic == "P5" ? 1 : 3, {}};
  image.samples.resize(static_cast<std::size_t>(width) * height * image.channels);
  in.read(reinterpret_cast<char*>(image.samples.data()),
          static_cast<std::streamsize>(image.samples.size()));
  // A read that ends early sets the fail state; bytes beyond the expected samples are ignored.
  if (!in) throw std::runtime_error("short PNM");
  return image;
}

std::string Cjpeg(const Image& image, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  ToolRun run = RunTool(argv, ToPnm(image));
  // Empty output counts as failure even when the exit code is 0.
  if (run.exit_code != 0 || run.output.empty()) throw std::runtime_error("cjpeg failed");
  return run.output;
}

// Options follow -pnm. A grey result arrives as P5 and so comes back with one channel, a colour
// one with three.
Image Djpeg(const std::string& jpeg, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"djpeg", "-pnm"};
  argv.insert(argv.end(), options.begin(), options.end());
  ToolRun run = RunTool(argv, jpeg);
  if (run.exit_code != 0) throw std::runtime_error("djpeg failed");
  return FromPnm(run.output);
}

double Psnr(const Image& a, const Image& b, int channel) {
  if (a.width != b.width || a.height != b.height) throw std::runtime_error("sizes differ");
  double sum = 0;
  long count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < a.channels; ++c) {
        if (channel >= 0 && c != channel) continue;
        // A grey `b` is compared with each chosen channel of `a`; otherwise `b` needs at least the
        // channels of `a`.
        int cb = b.channels == 1 ? 0 : c;
        double d = static_cast<double>(a.at(x, y, c)) - b.at(x, y, cb);
        sum += d * d;
        ++count;
      }
    }
  }
  // Identical pictures would divide by zero, so 99 dB stands for a perfect match. If every sample
  // is off by 1, the mean square is 1 and the result is about 48.13 dB.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}
