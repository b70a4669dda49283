/* Writes a photo-like picture as a binary PPM on standard output, for the
 * speed comparison (bench/compare.py compiles and runs it):
 *
 *   make_photo WIDTH HEIGHT [SEED]
 *
 * The picture is made of what a camera picture has and a flat test card has
 * not: a sky of smooth gradients, soft-edged discs and ellipses, rows of hills
 * whose outline is a sum of sines, a value-noise texture in two octaves on
 * the ground, fine stripes (fabric, wood grain) inside some shapes and a
 * grain of per-pixel noise everywhere. The scene repeats with a period of
 * about 1000 rows and changes its colours from one period to the next, so a
 * tall picture does not become one long gradient. The same arguments always
 * give the same bytes. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

/* Smoothly interpolated lattice noise in [0, 1), cell size `cell` pixels. */
static double ValueNoise(double x, double y, double cell, uint32_t seed) {
  double gx = x / cell, gy = y / cell;
  double fx = floor(gx), fy = floor(gy);
  uint32_t ix = (uint32_t)(int32_t)fx, iy = (uint32_t)(int32_t)fy;
  double tx = gx - fx, ty = gy - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double a = (Hash(ix, iy, seed) >> 8) / 16777216.0;
  double b = (Hash(ix + 1, iy, seed) >> 8) / 16777216.0;
  double c = (Hash(ix, iy + 1, seed) >> 8) / 16777216.0;
  double d = (Hash(ix + 1, iy + 1, seed) >> 8) / 16777216.0;
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

static unsigned char Clamp(double v) {
  return (unsigned char)(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_photo WIDTH HEIGHT [SEED]\n");
    return 2;
  }
  int width = atoi(argv[1]);
  int height = atoi(argv[2]);
  uint32_t seed = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 1u;
  if (width <= 0 || height <= 0) return 2;
  const double period = 1000.0; /* rows of one scene */
  printf("P6\n%d %d\n255\n", width, height);
  unsigned char* row = malloc((size_t)width * 3);
  if (row == NULL) return 1;
  uint32_t grain_state = seed * 2654435761u + 1u;
  for (int y = 0; y < height; ++y) {
    int scene = (int)(y / period);
    double v = fmod(y, period) / period; /* 0 at the top of a scene */
    uint32_t scene_hash = Hash((uint32_t)scene, 7u, seed);
    double tint = (double)(scene_hash & 255) / 255.0;
    double hue_shift = (double)((scene_hash >> 8) & 255) / 255.0;
    for (int x = 0; x < width; ++x) {
      double u = (double)x / width;
      double px = x, py = y;
      /* Sky: two-way gradient, warmer toward the horizon. */
      double r = 70 + 140 * v + 40 * hue_shift * u;
      double g = 110 + 90 * v - 20 * u;
      double b = 230 - 70 * v + 20 * tint;
      /* Soft clouds from low-frequency noise. */
      double cloud = ValueNoise(px, py, 160, seed + 11) * 0.7 + ValueNoise(px, py, 55, seed + 12) * 0.3;
      if (cloud > 0.55) {
        double k = (cloud - 0.55) * 2.2;
        r += (245 - r) * k;
        g += (245 - g) * k;
        b += (250 - b) * k;
      }
      /* A sun: bright disc with a soft halo. */
      double sun_u = 0.2 + 0.6 * tint;
      double sun = hypot((u - sun_u) * width, (v - 0.22) * period);
      if (sun < 70) {
        r = 255;
        g = 235 - sun;
        b = 120 - sun;
      } else if (sun < 160) {
        double k = (160 - sun) / 90 * 0.6;
        r += (255 - r) * k;
        g += (220 - g) * k;
        b += (150 - b) * k;
      }
      /* Far hills, then near hills with textured ground. */
      double far_hill = 0.50 + 0.06 * sin(5 * u + scene) + 0.03 * sin(23 * u + 2);
      if (v > far_hill) {
        double k = (v - far_hill) * 3;
        r = 90 + 40 * k + 20 * hue_shift;
        g = 120 + 30 * k;
        b = 150 - 30 * k;
      }
      double hill = 0.62 + 0.08 * sin(7 * u + 1.3 * scene) + 0.04 * sin(19 * u + 1) +
                    0.01 * sin(97 * u);
      if (v > hill) {
        double shade = (v - hill) * 2.5;
        double n = ValueNoise(px, py, 24, seed + 3) * 0.6 + ValueNoise(px, py, 6, seed + 4) * 0.4;
        r = 40 + 70 * shade + 30 * sin(40 * u) + 60 * n + 50 * tint;
        g = 110 + 60 * cos(9 * u + 4 * v) - 50 * shade + 50 * n;
        b = 35 + 20 * shade + 30 * n * hue_shift;
      }
      /* An ellipse with fine stripes (a painted board, a striped cloth). */
      double eu = (px - (0.70 - 0.4 * hue_shift) * width) / (0.12 * width);
      double ev = (fmod(py, period) - 0.78 * period) / (0.09 * period);
      double e = eu * eu + ev * ev;
      if (e < 1) {
        double stripe = 0.5 + 0.5 * sin(px * 0.9 + py * 0.35);
        double edge = e > 0.85 ? (1 - e) / 0.15 : 1;
        double er = 200 * stripe + 40, eg = 60 + 80 * (1 - stripe), eb = 70 + 120 * tint;
        r += (er - r) * edge;
        g += (eg - g) * edge;
        b += (eb - b) * edge;
      }
      /* A dark disc with wood-grain rings. */
      double du = px - (0.25 + 0.3 * hue_shift) * width;
      double dv = fmod(py, period) - 0.88 * period;
      double dr = hypot(du, dv);
      double disc_r = 0.07 * (width < period ? width : period);
      if (dr < disc_r) {
        double ring = 0.5 + 0.5 * sin(dr * 0.6 + 3 * ValueNoise(px, py, 12, seed + 9));
        r = 110 + 60 * ring;
        g = 70 + 40 * ring;
        b = 40 + 20 * ring;
      }
      /* Grain. */
      grain_state = grain_state * 1103515245u + 12345u;
      double grain = (double)((grain_state >> 16) & 15) - 7.5;
      row[x * 3 + 0] = Clamp(r + grain);
      row[x * 3 + 1] = Clamp(g + grain * 0.8);
      row[x * 3 + 2] = Clamp(b + grain * 1.1);
    }
    if (fwrite(row, 1, (size_t)width * 3, stdout) != (size_t)width * 3) return 1;
  }
  free(row);
  return 0;
}
