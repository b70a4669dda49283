#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz targets into fuzz/seeds/<target>/ (or a
folder given with --out): cjpeg files of every sampling, restarts, optimised
tables, qualities, greyscale, ZEPHA and other segments (the pictures and
segments of tools/differential/run.py), each behind several run headers for
the whole-viewer target; argument lists for the command line; Shift-JIS texts
for the console; screen files for the loader. Deterministic for a seed."""
import argparse
import importlib.util
import os
import random
import subprocess
import sys
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
tool_path = os.path.join(HERE, "..", "tools", "differential", "run.py")
loader = importlib.util.spec_from_file_location("differential", tool_path)
differential = importlib.util.module_from_spec(loader)
loader.loader.exec_module(differential)

# Run headers (tests/support/fuzz_inputs.h): mode, info level, key, palette
# selection, zoom, offsets, -s -e -c -v, -j -@, argument forms, palette
# file, screen file, failing call.
HEADERS = [
    bytes([0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]),  # -m0 -i1 -p5
    bytes([0x01 | 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00]),  # -m1 -i3 -p0 + palette
    bytes([0x02 | 0x08, 0x0B, 0x55, 0x05, 0x00, 0x05, 0x00, 0x00]),  # -m2 -i2 -p3 -f1, options
    bytes([0x03 | 0x10, 0x16, 0xAA, 0x0A, 0x00, 0x00, 0x00, 0x00]),  # -m8 -i4 -z, -o
    bytes([0x14 | 0x80, 0x04, 0x30, 0x00, 0x00, 0x05, 0x00, 0x00]),  # 640x400, -i5, -c0 + screen
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x11, 0x03]),  # BIOS clear fails
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00]),  # allocation fails
    bytes([0x00, 0x05, 0x00, 0x50, 0x00, 0x0F, 0x12, 0x00]),  # completion, arbitrary screen, read fails
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00]),  # a screen of the other size
]


def jpeg_files(work: str, rng: random.Random) -> list[bytes]:
    files = []
    pictures = [p for p in differential.SMALL_PICTURES if p[2] * p[3] <= 100 * 75]
    encodings = ["q75", "s422", "s444", "s411", "mixed", "grey", "rst1b", "opt", "q10", "q100", "q3ext"]
    for name, pattern, w, h, grey in pictures:
        picture = differential.make_picture(pattern, w, h, grey, rng)
        path = os.path.join(work, name + (".pgm" if grey else ".ppm"))
        with open(path, "wb") as f:
            f.write(picture)
        for enc in encodings:
            if grey and enc not in ("q75", "grey", "rst1b", "q100"):
                continue
            args = ["cjpeg"] + differential.ENC[enc] + [path]
            files.append(subprocess.run(args, check=True, capture_output=True).stdout)
    base = files[-1]
    for _name, insert in [(n, i) for n, _b, i in differential.segment_variants(rng)][:24]:
        files.append(base[:2] + insert + base[2:])
    return files


def screen_file(width: int, height: int, rng: random.Random) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range((width + 1) // 2)) for _ in range(height))
    palette = bytes(17 * rng.randrange(16) for _ in range(48))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(HERE, "seeds"))
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    work = os.path.join(options.out, ".pictures")
    os.makedirs(work, exist_ok=True)
    out = {t: os.path.join(options.out, t)
           for t in ("viewer", "command_line", "console", "screen_file", "conversion")}
    for folder in out.values():
        os.makedirs(folder, exist_ok=True)
    palette = bytes(rng.randrange(16) for _ in range(48))
    for i, jpeg in enumerate(jpeg_files(work, rng)):
        header = HEADERS[i % len(HEADERS)]
        extra = palette if header[4] & 3 else b""
        if header[5] & 7 >= 5:
            extra += bytes(64 * (header[5] >> 3) + 48)
        with open(os.path.join(out["viewer"], f"seed{i:03d}"), "wb") as f:
            f.write(header + extra + jpeg)
    arguments = [
        "a", "-m1\na", "-i3\n-p0\na.jpg", "-?", "-m9\n-?", "/m2\n/z3\na", "-f1\n-p4\na", "a\nb",
        "-o-50\n-s2\n-e0\na", "-i\n-j17\n-@3\na", "x" * 140, "-c0\n-v0\n/a.jpg", "--help", "",
    ]
    for i, text in enumerate(arguments):
        with open(os.path.join(out["command_line"], f"args{i:02d}"), "wb") as f:
            f.write(text.encode())
    texts = ["ＪＰＥＧビューア MIRUKA", "ﾓﾉｸﾛ 画像サイズ = 640 X 480\n", "パラメタ（%s）"]
    for i, text in enumerate(texts):
        with open(os.path.join(out["console"], f"text{i}"), "wb") as f:
            f.write(bytes([i * 37]) + text.encode("cp932") + b"\x81\xff\x82")
    photo = os.path.join(work, "photo.ppm")
    grey = os.path.join(work, "mono.pgm")
    for i, args in enumerate([["-progressive", photo], ["-progressive", "-sample", "1x1", photo],
                              ["-progressive", grey], ["-arithmetic", photo],
                              ["-arithmetic", "-progressive", photo], ["-progressive", "-restart", "1", photo]]):
        with open(os.path.join(out["conversion"], f"coded{i}"), "wb") as f:
            f.write(subprocess.run(["cjpeg"] + args, check=True, capture_output=True).stdout)
    for i, (w, h) in enumerate([(1120, 750), (640, 400), (16, 8)]):
        with open(os.path.join(out["screen_file"], f"screen{i}"), "wb") as f:
            f.write(screen_file(w, h, rng))
    return 0


if __name__ == "__main__":
    sys.exit(main())
