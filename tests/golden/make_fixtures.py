#!/usr/bin/env python3
"""Makes the golden fixtures in tests/golden/fixtures/ from synthetic pictures.

    tests/golden/make_fixtures.py [path/to/make_sample]

The fixtures are committed and pinned: the golden test never runs this. Run
it only to add or remake a fixture on purpose, then remake the expected
results with regenerate.sh and review both diffs. It needs cjpeg
(libjpeg-turbo) on PATH and the project's make_sample (default
build/make_sample), and writes only into fixtures/.
"""

import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def ppm(width, height, pixel):
    """A binary PPM (P6) of pixel(x, y) -> (r, g, b)."""
    body = bytearray()
    for y in range(height):
        for x in range(width):
            body.extend(clamp(c) for c in pixel(x, y))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(body)


def pgm(width, height, level):
    """A binary PGM (P5) of level(x, y) -> grey."""
    body = bytes(clamp(level(x, y)) for y in range(height) for x in range(width))
    return b"P5\n%d %d\n255\n" % (width, height) + body


def clamp(value):
    return max(0, min(255, int(round(value))))


def read_ppm(data):
    """(width, height, rows of RGB bytes) of a P6 file with maxval 255."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    assert fields[0] == b"P6" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def sample_picture(make_sample, factor):
    """The project's sample landscape, each factor x factor box averaged."""
    width, height, rows = read_ppm(subprocess.run([make_sample], check=True,
                                                  stdout=subprocess.PIPE).stdout)
    small_w, small_h = width // factor, height // factor

    def pixel(x, y):
        sums = [0, 0, 0]
        for dy in range(factor):
            row = rows[y * factor + dy]
            for dx in range(factor):
                at = (x * factor + dx) * 3
                for c in range(3):
                    sums[c] += row[at + c]
        return [s / (factor * factor) for s in sums]

    return ppm(small_w, small_h, pixel)


# Eight colour blocks over the upper half, a smooth two-way gradient below
# and a thin diagonal line across both: flat areas, edges and ramps.
BLOCK_COLOURS = [(20, 20, 20), (230, 30, 40), (40, 200, 60), (30, 60, 220),
                 (240, 220, 40), (40, 210, 220), (210, 50, 200), (235, 235, 235)]


def colour_blocks(width, height):
    def pixel(x, y):
        if abs(x * height - y * width) < width + height:
            return (250, 150, 20)
        if y < height // 2:
            return BLOCK_COLOURS[(x * 4 // width) + 4 * (y * 4 // height)]
        u = x / max(1, width - 1)
        v = (y - height // 2) / max(1, height - height // 2 - 1)
        return (255 * u, 60 + 160 * v, 255 * (1 - u))

    return ppm(width, height, pixel)


def hue_sweep(width, height):
    """A rainbow from left to right, darker towards the bottom, with a tick
    every 100 columns so that any horizontal offset shows."""
    def pixel(x, y):
        if x % 100 == 0:
            return (255, 255, 255)
        hue = 6.0 * x / width
        shade = 1.0 - 0.6 * y / max(1, height - 1)
        sector = int(hue) % 6
        f = hue - int(hue)
        rgb = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][sector]
        return [255 * shade * c for c in rgb]

    return ppm(width, height, pixel)


def grey_rings(width, height):
    def level(x, y):
        r = math.hypot(x - width * 0.6, y - height * 0.45)
        return 30 + 150 * x / max(1, width - 1) + 60 * math.cos(r / 3.0)

    return pgm(width, height, level)


def cjpeg(picture, *options):
    return subprocess.run(["cjpeg", *options], input=picture, check=True,
                          stdout=subprocess.PIPE).stdout


def app9_zepha(code, contents):
    """An APP9 segment: length word, 'ZEPHA', a zero byte, the code, contents."""
    body = b"ZEPHA\0" + bytes([code]) + contents
    length = len(body) + 2
    return b"\xff\xe9" + bytes([length >> 8, length & 0xFF]) + body


# The ZEPHA palette: 16 entries of R, G, B in 0..255, most of them not
# multiples of 17, so that only their high four bits reach the registers.
ZEPHA_PALETTE = [(0x00, 0x00, 0x00), (0x20, 0x20, 0xC0), (0xC8, 0x10, 0x10), (0xD0, 0x30, 0xD0),
                 (0x10, 0xB0, 0x20), (0x20, 0xC0, 0xC0), (0xE0, 0xE0, 0x20), (0xF0, 0xF0, 0xF0),
                 (0x80, 0x80, 0x80), (0x40, 0x40, 0x40), (0xFF, 0x80, 0x00), (0x80, 0x40, 0x10),
                 (0x90, 0xC0, 0xFF), (0xFF, 0xA0, 0xC0), (0x60, 0x90, 0x30), (0xC0, 0xC0, 0xC0)]

# The palette file for -p0: 16 entries of levels 0..15, red and blue at
# 0 or 15, green in four steps.
LEVELS_PALETTE = [(r, g, b) for r in (0, 15) for g in (0, 5, 10, 15) for b in (0, 15)]


def scan_data_start(jpeg):
    """Offset of the first entropy-coded byte: just past the SOS segment."""
    at = 2
    while True:
        assert jpeg[at] == 0xFF
        marker = jpeg[at + 1]
        length = (jpeg[at + 2] << 8) | jpeg[at + 3]
        if marker == 0xDA:
            return at + 2 + length
        at += 2 + length


def with_marker_in_scan(jpeg, marker):
    """The file with two bytes half-way through its scan data replaced by
    0xFF and `marker`, at a place where no 0xFF comes just before."""
    start = scan_data_start(jpeg)
    at = start + (len(jpeg) - 2 - start) // 2
    while jpeg[at - 1] == 0xFF or jpeg[at] == 0xFF or jpeg[at + 1] == 0xFF:
        at += 1
    return jpeg[:at] + bytes([0xFF, marker]) + jpeg[at + 2:]


def main():
    default_tool = os.path.join(HERE, "..", "..", "build", "make_sample")
    make_sample = sys.argv[1] if len(sys.argv) > 1 else default_tool
    os.makedirs(FIXTURES, exist_ok=True)
    blocks_96x64 = colour_blocks(96, 64)
    fixtures = {
        # The project's sample at half its size (320 x 240), encoded as tools/demo.sh does.
        "sample.420.q85.jpg": cjpeg(sample_picture(make_sample, 2), "-quality", "85",
                                    "-sample", "2x2"),
        # 4:1:1 (MCU 32 x 8, width not a multiple of it) with a restart every 2 MCUs.
        "color.411.rst2.jpg": cjpeg(colour_blocks(100, 48), "-quality", "85", "-sample", "4x1",
                                    "-restart", "2B"),
        # Odd size in 4:2:2: partial MCUs on the right and at the bottom.
        "color.odd.37x23.jpg": cjpeg(colour_blocks(37, 23), "-quality", "90", "-sample", "2x1"),
        # Wider than the 1120-pixel screen, 4:4:4: the -o offsets.
        "color.wide.1200x40.jpg": cjpeg(hue_sweep(1200, 40), "-quality", "80", "-sample", "1x1"),
        "grey.q75.jpg": cjpeg(grey_rings(120, 80), "-quality", "75", "-grayscale"),
        # 4:4:0, luma sampled 1 x 2: an MCU of 8 x 16, subsampled only vertically.
        "color.440.jpg": cjpeg(colour_blocks(64, 48), "-quality", "85", "-sample", "1x2"),
        # 4:2:0, 7 x 3 MCUs with a restart every 3: intervals that cross the MCU rows.
        "color.420.rst3.jpg": cjpeg(colour_blocks(100, 48), "-quality", "85", "-sample", "2x2",
                                    "-restart", "3B"),
        # Wider and taller than the 640 x 400 screen, wider even at half size or
        # as a preview zoomed four times: scrolling and -o in modes 0, 2 and 8.
        "color.big.1400x440.jpg": cjpeg(hue_sweep(1400, 440), "-quality", "75", "-sample",
                                        "2x2"),
    }
    base = cjpeg(blocks_96x64, "-quality", "85", "-sample", "2x2")
    palette = bytes(c for entry in ZEPHA_PALETTE for c in entry)
    fixtures["zepha.palette.jpg"] = (base[:2] + app9_zepha(0, b"MIRUKA golden fixture\0")
                                     + app9_zepha(4, palette) + base[2:])
    # Cut two thirds of the way through the scan data: no EOI, data missing.
    start = scan_data_start(base)
    fixtures["damaged.truncated.jpg"] = base[:start + (len(base) - start) * 2 // 3]
    # A DHT marker where entropy-coded data should be.
    fixtures["damaged.marker_in_scan.jpg"] = with_marker_in_scan(base, 0xC4)
    fixtures["palette.levels.rgb"] = bytes(c for entry in LEVELS_PALETTE for c in entry)

    for name, data in sorted(fixtures.items()):
        with open(os.path.join(FIXTURES, name), "wb") as out:
            out.write(data)
        print("%-28s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
