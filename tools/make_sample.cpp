// Writes the project's sample picture as a PPM on standard output: a
// landscape of smooth gradients, a sun, hills and a little texture, made
// here so no third-party image is needed.
#include <cmath>
#include <cstdio>
#include <vector>

int main() {
  const int width = 640;
  const int height = 480;
  std::printf("P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(width * 3);
  unsigned noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double u = static_cast<double>(x) / width;
      double v = static_cast<double>(y) / height;
      double r = 90 + 120 * v;
      double g = 140 + 60 * v;
      double b = 235 - 60 * v;
      double sun = std::hypot(u - 0.72, v - 0.25);
      if (sun < 0.09) {
        r = 255;
        g = 220 - 300 * sun;
        b = 90;
      }
      double hill = 0.62 + 0.08 * std::sin(7 * u) + 0.04 * std::sin(19 * u + 1);
      if (v > hill) {
        double shade = (v - hill) * 2.5;
        r = 40 + 70 * shade + 30 * std::sin(40 * u);
        g = 120 + 60 * std::cos(9 * u + 4 * v) - 50 * shade;
        b = 40 + 20 * shade;
      }
      noise = noise * 1103515245u + 12345u;
      double grain = static_cast<double>((noise >> 16) & 15) - 7.5;
      double gun[3] = {r + grain, g + grain, b + grain};
      for (int c = 0; c < 3; ++c) {
        double level = gun[c] < 0 ? 0 : (gun[c] > 255 ? 255 : gun[c]);
        row[x * 3 + c] = static_cast<unsigned char>(level);
      }
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  return 0;
}
