#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz targets into fuzz/seeds/<target>/ (or a
folder given with --out): cjpeg files of every sampling, restarts, optimised
tables, qualities, greyscale, ZEPHA and other segments (the pictures and
segments of tools/differential/run.py), each behind several run headers for
the whole-viewer target; progressive, arithmetic-coded and camera files
(separate scans, RGB, CMYK, YCCK, EXIF orientations) for the conversion; argument lists for the command line; Shift-JIS texts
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
# file, screen file, failing call; then the process around the run (console,
# kernel twins, conversion, start-up, console encoding) and Ctrl-C with the
# file problems.
HEADERS = [
    bytes([0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0]),  # -m0 -i1 -p5
    bytes([0x01 | 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0, 0]),  # -m1 -i3 -p0 + palette
    bytes([0x02 | 0x08, 0x0B, 0x55, 0x05, 0x00, 0x05, 0x00, 0x00, 0, 0, 0]),  # -m2 -i2 -p3 -f1, options
    bytes([0x03 | 0x10, 0x16, 0xAA, 0x0A, 0x00, 0x00, 0x00, 0x00, 0, 0, 0]),  # -m8 -i4 -z, -o
    bytes([0x14 | 0x80, 0x04, 0x30, 0x00, 0x00, 0x05, 0x00, 0x00, 0, 0, 0]),  # 640x400, -i5, -c0 + screen
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x11, 0x03, 0, 0, 0]),  # BIOS clear fails
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0]),  # allocation fails
    bytes([0x00, 0x05, 0x00, 0x50, 0x00, 0x0F, 0x12, 0x00, 0, 0, 0]),  # completion, arbitrary screen, read fails
    bytes([0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0, 0, 0]),  # a screen of the other size
]

# Headers for the process around the run, each given to a few pictures.
EXTRA_HEADERS = [
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x04, 0, 0]),  # -m0 -i1 (byte 8 bit 2 and byte 10 bit 7 once chose kernel twins)
    bytes([0x01 | 0x04, 0x20, 0, 0, 0, 0, 0, 0, 0x04, 0, 0]),  # -m1 -z2
    bytes([0x02 | 0x08, 0x10, 0x15, 0, 0, 0, 0, 0, 0x04, 0, 0]),  # -m2 -z, -s -e -c
    bytes([0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0x04, 0, 0]),  # -m8
    bytes([0x80 | 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0x04, 0, 0]),  # 640x400, half size
    bytes([0x04 | 0x20, 0x05, 0, 0, 0, 0, 0, 0, 0x01, 0, 0]),  # pipe and file, key x
    bytes([0x08 | 0x60, 0x05, 0, 0, 0, 0, 0, 0, 0x02 | 0x10 | 0x40, 0, 0]),  # terminals, utf8, -i2, sequence
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x02 | 0x10, 0, 0]),  # terminals, sjis
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x03 | 0x10 | 0x40, 0, 0]),  # closed input, terminal output
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x02 | 0x30, 0, 0]),  # locale C.UTF-8 decides, terminals
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x02 | 0x30 | 0x40, 0, 0]),  # a Shift-JIS locale
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x01 | 0x30 | 0xC0, 0, 0]),  # no locale at all
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x20 | 0x80, 0, 0]),  # descriptors 0-2 closed, a wrong word
    bytes([0x0C, 0x05, 0, 0, 0, 0, 0, 0, 0x01 | 0x10 | 0xC0, 0, 0]),  # start-up, MIRUKA_CONSOLE empty
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x08, 0, 0]),  # MIRUKA_CONVERT=1
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0]),  # Ctrl-C at the first key check
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x03, 0]),  # Ctrl-C at the third
    bytes([0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x08, 0]),  # Ctrl-C at the eighth, -i0
]
EXTRA_HEADERS += [
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x80]),  # -m0
    bytes([0x80 | 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x80]),  # 640x400, half size
    bytes([0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0x04, 0, 0x80]),  # -m8
    bytes([0x02 | 0x08, 0x10, 0x15, 0, 0, 0, 0, 0, 0, 0, 0x80]),  # -m2 -z, -s -e -c
    bytes([0x04, 0x05, 0, 0, 0, 0, 0x12, 0, 0, 0, 0]),  # -m0, a file read fails
    bytes([0x04, 0x05, 0, 0, 0, 0, 0x05, 0x03, 0, 0x02, 0]),  # a BIOS pixel call fails, Ctrl-C
    bytes([0x04, 0x05, 0, 0, 0, 0x05, 0, 0, 0, 0, 0x01]),  # the screen file under XDG_STATE_HOME
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x02]),  # under HOME
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x03]),  # no place for it
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x05]),  # XDG_STATE_HOME under a file
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x08]),  # a wrong MIRUKA_SCREEN_SIZE
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x10]),  # Ctrl-Z at the first key check, after the start-up
    bytes([0x00, 0x05, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x30]),  # Ctrl-Z at the third, -i0
]
for problem in range(1, 16):
    f1 = 0x08 if problem in (6, 7, 8, 9, 11, 15) else 0
    screen = 0x05 if problem in (13, 14, 15) else 0
    palette = 0x01 if problem in (6, 8, 15) else 0
    EXTRA_HEADERS.append(bytes([0x04, 0x05 | f1, 0, 0, palette, screen, 0, 0, 0, problem << 4, 0]))
# -m3 and -m4 (byte 11), colour and grey pictures, at either screen size.
EXTRA_HEADERS += [
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01]),  # -m3 -i1
    bytes([0x80 | 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01]),  # -m3 on 640x400
    bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02]),  # -m4 -i1
    bytes([0x08, 0x10, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0x02]),  # -m4 -z, -s -e -c
    bytes([0x80 | 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02]),  # -m4 on 640x400
    bytes([0x04, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02]),  # -m4 -o100 -p2
]
# The FIFOs a socket and the devices a block device (byte 10 bit 7).
for problem in (2, 3, 11, 12):
    palette = 0x01 if problem in (2, 11) else 0
    EXTRA_HEADERS.append(bytes([0x04, 0x05, 0, 0, palette, 0, 0, 0, 0, problem << 4, 0x80]))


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


def segments_of(jpeg: bytes) -> tuple[list[tuple[int, bytes]], bytes]:
    """The segments of a single-scan file up to its scan header, and the
    scan header and data after it (to the end of image)."""
    segments, at = [], 2
    while jpeg[at + 1] != 0xDA:
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        segments.append((jpeg[at + 1], jpeg[at + 4:at + 2 + length]))
        at += 2 + length
    return segments, jpeg[at:]


def segment(code: int, body: bytes) -> bytes:
    return bytes([0xFF, code]) + struct.pack(">H", len(body) + 2) + body


def exif_first(jpeg: bytes, orientation: int, little: bool) -> bytes:
    """The file with its APP0 segment replaced by an APP1 Exif segment that
    holds the orientation, as cameras write it."""
    order = "<" if little else ">"
    tiff = (b"II" if little else b"MM") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "HHHIHH", 1, 0x0112, 3, 1, orientation, 0) + struct.pack(order + "I", 0)
    app0_end = 4 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:2] + segment(0xE1, b"Exif\0\0" + tiff) + jpeg[app0_end:]


def four_components(grey: bytes, transform: int) -> bytes:
    """A CMYK (Adobe transform 0) or YCCK (2) file made of a greyscale one:
    its one scan four times, once for each component, as scans of their own."""
    segments, scan = segments_of(grey)
    sof = next(body for code, body in segments if code == 0xC0)
    tables = b"".join(segment(code, body) for code, body in segments if code in (0xC4, 0xDB))
    frame = sof[:5] + bytes([4]) + b"".join(bytes([c, 0x11, 0]) for c in range(1, 5))
    data = scan[2 + struct.unpack(">H", scan[2:4])[0]:-2]
    scans = b"".join(segment(0xDA, bytes([1, c, 0x00, 0, 63, 0])) + data for c in range(1, 5))
    adobe = segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, transform))
    return b"\xff\xd8" + adobe + tables + segment(0xC0, frame) + scans + b"\xff\xd9"


def camera_files(work: str, photo: str, grey: str) -> list[bytes]:
    """The kinds cameras and phones make: separate-component scans, RGB,
    CMYK and YCCK samples, EXIF orientations."""
    script = os.path.join(work, "scans.txt")
    with open(script, "w") as f:
        f.write("0;\n1;\n2;\n")
    def cjpeg(*args: str) -> bytes:
        return subprocess.run(["cjpeg", *args], check=True, capture_output=True).stdout
    baseline = cjpeg(photo)
    mono = cjpeg(grey)
    return [
        cjpeg("-scans", script, photo),
        cjpeg("-rgb", photo),
        cjpeg("-rgb", "-progressive", photo),
        four_components(mono, 0),
        four_components(mono, 2),
        exif_first(baseline, 6, False),
        exif_first(baseline, 3, True),
        exif_first(cjpeg("-progressive", photo), 8, True),
        exif_first(cjpeg("-rgb", "-sample", "2x1", photo), 5, False),
        exif_first(mono, 7, False),
    ]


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

    def viewer_seed(name: str, header: bytes, jpeg: bytes) -> None:
        header = header.ljust(12, b"\0")  # byte 11 (the later modes) 0 unless given
        extra = palette if header[4] & 3 else b""
        if header[5] & 7 >= 5:
            extra += bytes(64 * (header[5] >> 3) + 48)
        with open(os.path.join(out["viewer"], name), "wb") as f:
            f.write(header + extra + jpeg)

    jpegs = jpeg_files(work, rng)
    for i, jpeg in enumerate(jpegs):
        viewer_seed(f"seed{i:03d}", HEADERS[i % len(HEADERS)], jpeg)
    small = sorted(jpegs, key=len)[:40]
    for i, header in enumerate(EXTRA_HEADERS):
        for k in range(3):
            viewer_seed(f"process{i:02d}-{k}", header, small[(i * 7 + k * 13) % len(small)])
    arguments = [
        "a", "-m1\na", "-i3\n-p0\na.jpg", "-?", "-m9\n-?", "/m2\n/z3\na", "-f1\n-p4\na", "a\nb",
        "-o-50\n-s2\n-e0\na", "-i\n-j17\n-@3\na", "x" * 140, "-c0\n-v0\n/a.jpg", "--help", "",
        "-m4\na.jpg", "-m4\n-e1\n-p2\n-i2\na", "-m3\na", "-z0\na", "-@0\na",
        "-", "-i3\n-m2\n-", "-\n-",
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
        coded = subprocess.run(["cjpeg"] + args, check=True, capture_output=True).stdout
        with open(os.path.join(out["conversion"], f"coded{i}"), "wb") as f:
            f.write(coded)
        viewer_seed(f"converted{i}", bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x08 | (i & 1) * 4, 0, 0]), coded)
    for i, camera in enumerate(camera_files(work, photo, grey)):
        with open(os.path.join(out["conversion"], f"camera{i}"), "wb") as f:
            f.write(camera)
        viewer_seed(f"camera{i}", bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0x08 | (i & 1) * 4, 0, 0]), camera)
        viewer_seed(f"unconverted{i}", bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0]), camera)
    # Files the viewer refuses by their first bytes: a Netpbm picture and
    # the arithmetic-coded hierarchical frames.
    frame = struct.pack(">BHHB", 8, 8, 8, 1) + bytes([1, 0x11, 0])
    refused = [b"P6\n1 1\n255\n\0\0\0", b"\xff\xd8" + segment(0xCD, frame), b"\xff\xd8" + segment(0xCE, frame)]
    for i, picture in enumerate(refused):
        viewer_seed(f"refused{i}", bytes([0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0]), picture)
    # BIOS calls: interrupt choice, AH, AL, BX, CX, DX, SI, DI, 32 bytes at DI.
    def call(kind: int, ah: int, al: int = 0, cx: int = 0, dx: int = 0, di: int = 0, block: bytes = b"") -> bytes:
        return (bytes([kind, ah, al]) + struct.pack("<HHHHH", 0, cx, dx, 0, di)
                + (block + bytes(32))[:32])
    pixel_block = struct.pack("<HHhhhh", 64, 0x1000, 8, 8, 23, 9) + bytes(20)
    palette_block = struct.pack("<H", 2) + bytes([3, 0, 0, 0xF0, 0x70, 0x30, 5, 0, 0, 0x10, 0xF0, 0xF0])
    copy_block = struct.pack("<hhhhhh", 0, 10, 100, 20, 0, 40) + bytes(20)
    os.makedirs(os.path.join(options.out, "bios"), exist_ok=True)
    bios_seeds = [
        call(0, 0x80) + call(0, 0x83, di=0, block=palette_block) + call(0, 0x86, 3, di=32, block=pixel_block),
        call(1, 0x01, 5) + call(0, 0x81, cx=400, dx=640) + call(0, 0x7B, cx=30) + call(0, 0x87, 3, di=8, block=copy_block),
        call(2, 0x05, di=16) + call(0, 0xF8) + call(0, 0xF9, 1) + call(0, 0x84) + call(1, 0x01, 0),
    ]
    for i, seed in enumerate(bios_seeds):
        with open(os.path.join(options.out, "bios", f"calls{i}"), "wb") as f:
            f.write(seed)
    for i, (w, h) in enumerate([(1120, 750), (640, 400), (16, 8)]):
        with open(os.path.join(out["screen_file"], f"screen{i}"), "wb") as f:
            f.write(screen_file(w, h, rng))
    return 0


if __name__ == "__main__":
    sys.exit(main())
