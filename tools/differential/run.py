#!/usr/bin/env python3
"""Differential run of two miruka binaries.

Runs an OLD and a NEW viewer over the same inputs (synthetic pictures encoded
by cjpeg in many layouts, then mutated copies of them) with many option sets,
and compares per run: exit code, standard output bytes, the screen file
(decoded: size, palette registers, pixel indices; whether it exists), the
palette file (.rgb) and any other file left in the run's folder.  A timeout is
a result of its own.  Standard error is reported separately and does not count
as a difference unless --stderr is given.

Everything is deterministic from --seed.  Standard library only.
"""

from __future__ import annotations

import argparse
import collections
import hashlib
import itertools
import json
import math
import multiprocessing
import os
import random
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

TIMEOUT_RC = "timeout"
SCREEN_NAME = "screen.png"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ESC = b"\x1b"

# ---------------------------------------------------------------------------
# Synthetic pictures
# ---------------------------------------------------------------------------


def _clamp(v: int) -> int:
    return 0 if v < 0 else 255 if v > 255 else v


def make_picture(pattern: str, w: int, h: int, grey: bool, rng: random.Random) -> bytes:
    """A PPM (P6) or PGM (P5) picture of the given pattern."""
    ch = 1 if grey else 3
    rows = []
    if pattern == "noise":
        body = rng.randbytes(w * h * ch)
    else:
        if pattern == "blocks":
            cell = max(1, min(w, h) // rng.choice([3, 4, 6, 8]))
            colours = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(24)]
            stride = rng.choice([5, 7, 11])
        elif pattern == "few":
            colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(3)]
        elif pattern == "photo":
            fx = [rng.uniform(0.005, 0.05) for _ in range(3)]
            fy = [rng.uniform(0.005, 0.05) for _ in range(3)]
            ph = [rng.uniform(0, 6.28) for _ in range(3)]
            sin_x = [[math.sin(x * fx[c] + ph[c]) for x in range(w)] for c in range(3)]
            sin_y = [[math.cos(y * fy[c]) for y in range(h)] for c in range(3)]
        wm, hm = max(w - 1, 1), max(h - 1, 1)
        for y in range(h):
            row = bytearray()
            if pattern == "gradient":
                g = y * 255 // hm
                for x in range(w):
                    r = x * 255 // wm
                    row += bytes((r, g, (r + g) // 2 ^ (x & 16)))
            elif pattern == "blocks":
                cy = (y // cell) * stride
                for x in range(w):
                    row += bytes(colours[(x // cell + cy) % len(colours)])
            elif pattern == "few":
                for x in range(w):
                    row += bytes(colours[(x * 3 // w + y * 2 // h) % 3])
            elif pattern == "photo":
                noise = rng.randbytes(w * 3)
                for x in range(w):
                    for c in range(3):
                        v = 128 + 70 * sin_x[c][x] * sin_y[c][y] + 40 * math.sin((x + y) * 0.01 + c)
                        row.append(_clamp(int(v) + (noise[x * 3 + c] & 15) - 8))
            else:
                raise ValueError(pattern)
            if grey:
                row = bytearray((row[i] * 3 + row[i + 1] * 4 + row[i + 2]) >> 3 for i in range(0, len(row), 3))
            rows.append(bytes(row))
        body = b"".join(rows)
    magic = b"P5" if grey else b"P6"
    return magic + b"\n%d %d\n255\n" % (w, h) + body


# name, pattern, width, height, greyscale source
SMALL_PICTURES = [
    ("dot", "noise", 1, 1, False),
    ("tiny", "blocks", 2, 3, False),
    ("odd", "gradient", 7, 5, False),
    ("mcu", "blocks", 16, 16, False),
    ("odd2", "noise", 17, 9, False),
    ("grad", "gradient", 33, 31, False),
    ("few", "few", 64, 48, False),
    ("photo", "photo", 100, 75, False),
    ("tall", "gradient", 8, 800, False),
    ("wide", "photo", 1500, 40, False),
    ("mono", "photo", 61, 47, True),
]
LARGE_PICTURES = [
    ("vga", "photo", 640, 480, False),
    ("screen", "blocks", 1120, 750, False),
    ("over", "gradient", 1121, 751, False),
    ("big", "photo", 1500, 1000, False),
    ("scroll", "photo", 300, 1600, False),
    ("many", "noise", 321, 241, False),
    ("monobig", "photo", 800, 600, True),
]

# name, cjpeg arguments (the quality defaults to 75, sampling to 2x2)
ENCODINGS = [
    ("q75", []),
    ("s422", ["-sample", "2x1"]),
    ("s444", ["-sample", "1x1"]),
    ("s411", ["-sample", "4x1"]),
    ("s12", ["-sample", "1x2"]),
    ("mixed", ["-sample", "2x2,2x1,1x1"]),
    ("s42", ["-sample", "4x2"]),
    ("s14", ["-sample", "1x4"]),
    ("s31", ["-sample", "3x1"]),
    ("chroma2", ["-sample", "1x1,2x2,1x1"]),
    ("grey", ["-grayscale"]),
    ("greyrst", ["-grayscale", "-restart", "1B"]),
    ("rst1", ["-restart", "1"]),
    ("rst1b", ["-restart", "1B"]),
    ("rst3b", ["-restart", "3B"]),
    ("rst5b422", ["-restart", "5B", "-sample", "2x1"]),
    ("opt", ["-optimize"]),
    ("optrst", ["-optimize", "-restart", "2", "-sample", "1x1"]),
    ("q10", ["-quality", "10"]),
    ("q25", ["-quality", "25"]),
    ("q50", ["-quality", "50"]),
    ("q90", ["-quality", "90"]),
    ("q100", ["-quality", "100"]),
    ("q1base", ["-quality", "1", "-baseline"]),
    ("q3ext", ["-quality", "3"]),  # 16-bit quantisation tables: SOF1
    ("smooth", ["-smooth", "30"]),
    ("smooth100", ["-smooth", "100", "-quality", "60"]),
    ("float", ["-dct", "float"]),
    ("fast", ["-dct", "fast", "-quality", "85"]),
    ("qpair", ["-quality", "90,30"]),
    ("rgb", ["-rgb"]),
    ("arith", ["-arithmetic"]),
    ("prog", ["-progressive"]),
]
ENC = dict(ENCODINGS)
GREY_ENCODINGS = ["q75", "greyrst", "rst1", "rst3b", "opt", "q10", "q100", "q3ext", "smooth", "float", "prog"]


def matrix_plan(quick: bool) -> list[tuple[str, str, list[str]]]:
    """(file name, picture name, cjpeg arguments) of every matrix file."""
    plan = []
    names = [e[0] for e in ENCODINGS]
    for i, (pic, _pattern, w, h, grey) in enumerate(SMALL_PICTURES):
        if grey:
            chosen = GREY_ENCODINGS
        elif pic == "dot" or pic == "photo":
            chosen = names
        else:
            # A rotating half of the encodings: every encoding meets several pictures.
            chosen = ["q75"] + [names[1 + (i * 5 + k) % (len(names) - 1)] for k in range(16)]
        if quick:
            chosen = chosen[:4] if pic in ("odd", "photo", "mono") else []
        for enc in dict.fromkeys(chosen):
            plan.append((f"{pic}.{w}x{h}.{enc}", pic, ENC[enc]))
    for i, (pic, _pattern, w, h, grey) in enumerate(LARGE_PICTURES):
        if quick:
            if pic != "vga":
                continue
            chosen = ["q75"]
        elif grey:
            chosen = ["q75", "rst1", "opt", "q3ext"]
        else:
            chosen = ["q75"] + [names[1 + (i * 7 + k * 3) % (len(names) - 1)] for k in range(6)]
        for enc in dict.fromkeys(chosen):
            plan.append((f"{pic}.{w}x{h}.{enc}", pic, ENC[enc]))
    return plan


# ---------------------------------------------------------------------------
# Segment-level variants: ZEPHA APP9, COM, APP0 inserted after SOI
# ---------------------------------------------------------------------------


def segment(marker: int, body: bytes) -> bytes:
    return bytes((0xFF, marker)) + struct.pack(">H", len(body) + 2) + body


def zepha(code: int, rest: bytes = b"") -> bytes:
    return segment(0xE9, b"ZEPHA\x00" + bytes((code,)) + rest)


def segment_variants(rng: random.Random) -> list[tuple[str, str, bytes]]:
    """(file name, base matrix file, bytes to insert after SOI)."""
    pal_any = rng.randbytes(48)
    pal_17 = bytes(17 * rng.randrange(16) for _ in range(48))
    red = bytearray(pal_17)
    red[3:6] = b"\xff\x00\x00"
    sjis = "コメント".encode("cp932")
    v = [
        ("zepha.palette", zepha(4, pal_any)),
        ("zepha.palette17", zepha(4, pal_17)),
        ("zepha.red", zepha(4, bytes(red))),
        ("zepha.text", zepha(0, b"hello zepha\x00tail")),
        ("zepha.textend", zepha(0, b"no terminator")),
        ("zepha.256", zepha(8, rng.randbytes(40))),
        ("zepha.space", zepha(128)),
        ("zepha.mono16", zepha(132)),
        ("zepha.mono256", zepha(136)),
        ("zepha.unknown", zepha(1)),
        ("zepha.short", zepha(4, pal_17[:20])),
        ("zepha.letters", segment(0xE9, b"ZEPHA")),
        ("app9.other", segment(0xE9, b"OTHER\x00\x04" + pal_17)),
        ("app9.long", segment(0xE9, b"ZEPHA\x00\x00" + b"x" * 4100)),
        ("zepha.twice", zepha(4, pal_any) + zepha(4, pal_17)),
        ("zepha.textpal", zepha(0, b"text first\x00") + zepha(4, pal_17)),
        ("com.text", segment(0xFE, b"a comment")),
        ("com.sjis", segment(0xFE, sjis)),
        ("com.eof", segment(0xFE, b"before\x1aafter")),
        ("com.nul", segment(0xFE, b"before\x00after")),
        ("com.long", segment(0xFE, bytes(0x41 + i % 26 for i in range(5000)))),
        ("com.empty", segment(0xFE, b"")),
        ("app0.jfxx", segment(0xE0, b"JFXX\x00\x10" + rng.randbytes(10))),
        ("app0.long", segment(0xE0, b"JFIF\x00\x01\x02" + rng.randbytes(5000))),
    ]
    out = []
    for name, ins in v:
        out.append((f"{name}.photo", "photo.100x75.q75", ins))
    for name in ("zepha.palette17", "zepha.mono16", "com.text"):
        out.append((f"{name}.mono", "mono.61x47.q75", dict(v)[name]))
    for name in ("zepha.palette", "zepha.mono256"):
        out.append((f"{name}.vga", "vga.640x480.q75", dict(v)[name]))
    return out


# ---------------------------------------------------------------------------
# Option sets
# ---------------------------------------------------------------------------


def option_sets() -> list[dict]:
    """Every option set.  Keys: cls, args, and optionally screen (pre-made
    screen file to start from), size (MIRUKA_SCREEN_SIZE), rgb (palette file
    placed before the run), key (standard input), name (how the file is named
    and given), nofile (no file argument)."""
    sets: list[dict] = []

    def add(cls, args, **kw):
        sets.append(dict(cls=cls, args=list(args), **kw))

    for m in (0, 1, 2, 8):
        add("mode", [f"-m{m}"])
        add("mode", [f"-m{m}", "-i0"])
    for i in range(6):
        add("info", [f"-i{i}"])
    for m in (1, 2, 8):
        add("info", [f"-m{m}", "-i5"])
    add("info", ["-m8", "-i3"])
    add("info", ["-i-1"])
    add("info", ["-i"])
    for p in range(1, 7):
        add("palette", [f"-p{p}", "-i0"])
        add("palette", [f"-p{p}", "-i4"])
    add("palette", ["-p0"], rgb="valid")
    add("palette", ["-p0", "-i3"], rgb="valid")
    add("palette", ["-p0", "-i0"], rgb="short")
    add("palette", ["-p0", "-i0"], rgb="empty")
    add("palette", ["-p0", "-i0"], rgb="long")
    add("palette", ["-p0", "-i3"], rgb="high")
    add("palette", ["-p0", "-i0"])  # no palette file
    add("palette", ["-p0", "-m1"], rgb="valid")
    add("palette", ["-p0", "-m2"], rgb="valid")
    add("palette", ["-p0", "-m8"], rgb="valid")
    add("palette", ["-p0", "-f1"], rgb="valid")
    add("palette", ["-p0", "-f1", "-i0"], rgb="short")
    add("write", ["-f1"])
    add("write", ["-f1", "-m1"])
    add("write", ["-f1", "-m2", "-i0"])
    add("write", ["-f1", "-m8"])
    add("write", ["-f1", "-p3", "-i0"])
    add("write", ["-f0"], rgb="valid")
    add("write", ["-f1", "-i0"], rgb="high")
    add("zoom", ["-z2"])
    add("zoom", ["-z3", "-i0"])
    add("zoom", ["-z2", "-m1"])
    add("zoom", ["-z3", "-m8"])
    add("zoom", ["-z2", "-m2"])
    add("zoom", ["-z5", "-m8", "-i0"])
    add("zoom", ["-z2", "-o300"])
    for o in ("0", "300", "-50", "2000", "70000"):
        add("offset", [f"-o{o}"])
    add("offset", ["-o300", "-m2"])
    add("offset", ["-o-50", "-m8", "-z3"])
    add("offset", ["-o300", "-m1", "-z2", "-i0"])
    add("reduce", ["-s1"])
    add("reduce", ["-s2"])
    add("reduce", ["-e0"])
    add("reduce", ["-e800", "-i0"])
    add("reduce", ["-e2000"])
    add("reduce", ["-s1", "-e0"])
    add("reduce", ["-s2", "-e2000", "-i0"])
    add("reduce", ["-e65535"])
    add("reduce", ["-s1", "-m2"])
    for v in ("-v0", "-v15", "-v16", "-v500", "-v5000", "-j17", "-j100", "-j2000", "-@1", "-@3", "-@50"):
        add("select", [v, "-i4" if v in ("-v500", "-j100", "-@3") else "-i0"])
    add("select", ["-v100", "-j50", "-@2", "-p3", "-i3"])
    add("clear", ["-c0"], screen="pre")
    add("clear", ["-c1"], screen="pre")
    add("clear", ["-c2", "-i0"], screen="pre")
    add("clear", ["-c0"])
    add("clear", ["-c0", "-m8"], screen="pre")
    add("clear", ["-c0", "-m2"], screen="pre")
    add("clear", ["-c1", "-m8", "-i0"], screen="pre")
    add("clear", ["-c0", "-o300"], screen="pre")
    add("clear", ["-c0", "-m1"], screen="pre", key=b"x")
    add("clear", ["-c0", "-i0"], screen="garbage")
    add("screen640", [], size="640x400")
    add("screen640", ["-m2"], size="640x400")
    add("screen640", ["-m8", "-z3"], size="640x400")
    add("screen640", ["-m1", "-i0"], size="640x400")
    add("screen640", ["-c0"], size="640x400", screen="pre640")
    add("screen640", ["-c1"], size="640x400", screen="pre640")
    add("screen640", ["-o300"], size="640x400")
    add("screen640", ["-c0", "-i0"], size="640x400", screen="pre")
    add("screen640", ["-c0", "-i0"], screen="pre640")
    add("keys", [], key=b"x")
    add("keys", [], key=b"")
    add("keys", ["-i3"], key=b"x")
    add("keys", ["-c0"], screen="pre", key=b"")
    add("keys", ["-m8"], key=b"\x1bx")
    add("syntax", ["/m1"])
    add("syntax", ["-M2", "/I0"])
    add("syntax", ["-m1abc"])
    add("syntax", ["-mX", "-i0"])
    add("syntax", ["-m1", "-m0"])
    add("syntax", ["-i0"], name="noext")
    add("syntax", ["-f1"], name="upper")
    add("syntax", ["-f1", "-i0"], name="subdir")
    add("syntax", ["-i2"], name="absolute")
    # Quarter size and fit, modes the old viewer refuses: the OLD side stands in
    # with the nearest mode it has (stand_in below).
    for quarter in (["-m4"], ["-m4", "-i0"], ["-m4", "-z3"], ["-m4", "-o300"], ["-m4", "-o-1", "-i0"],
                    ["-m4", "-s1", "-e0"], ["-m4", "-f1"]):
        add("quarter", quarter)
    add("quarter", ["-m4", "-p0"], rgb="valid")
    add("quarter", ["-m4", "-c1"], screen="pre")
    add("quarter", ["-m4"], size="640x400")
    add("quarter", ["-m4", "-o2000", "-i0"], size="640x400")
    for fit in (["-m3"], ["-m3", "-i0"], ["-m3", "-z2"], ["-m3", "-o300"], ["-m3", "-f1"]):
        add("fit", fit)
    add("fit", ["-m3", "-p0"], rgb="valid")
    add("fit", ["-m3", "-c1"], screen="pre")
    add("fit", ["-m3"], size="640x400")
    add("fit", ["-m3", "-z3", "-i0"], size="640x400")
    for bad in ("-m5", "-z0", "-j16", "-e-1", "-v-1", "-@0", "-p7", "-c3", "-s3", "-f2", "-q1", "-?"):
        add("cli", [bad])
    add("cli", ["-m1"], nofile=True)
    add("cli", [], nofile=True)
    add("cli", ["-i0"], name="missing")
    return sets


NON_FILE_CLASSES = {"cli"}

# The most files a several-file case names.
SEVERAL_MOST = 5
# The start of the message of an argument the command line refuses.
BAD_PARAMETER = "パラメタ（".encode("cp932")
# What -m3 says on standard error about the mode it took.
FIT_NOTE = re.compile(rb"^miruka: -m3 takes mode (\d) .*\n", re.MULTILINE)


def with_mode(oset: dict, mode: str) -> dict:
    """The set with its -m option replaced by -m<mode>."""
    args = [f"-m{mode}" if a[:2] in ("-m", "-M") else a for a in oset["args"]]
    return dict(oset, args=args)


def stand_in(oset: dict, new_result: dict | None, ctx: dict) -> tuple[str, dict, set[str]]:
    """The binary and the set the OLD side runs, and the kinds not compared.
    A quarter-size set (-m4) runs -m2 on the OLD side: everything but the
    screen must agree, as the modes differ only in how the picture is drawn.
    A fit set (-m3) runs on the NEW side first; the OLD side then runs the
    mode the NEW side said it took (-m0 when it said nothing: the run ended
    before drawing, or a file forced monochrome), and -m4 on the NEW binary
    when that was quarter size; everything must agree."""
    if oset["cls"] == "quarter":
        return ctx["old"], with_mode(oset, "2"), {"screen"}
    if oset["cls"] == "fit":
        taken = FIT_NOTE.search(new_result["stderr"]) if new_result else None
        mode = taken.group(1).decode() if taken else "0"
        return (ctx["new"] if mode == "4" else ctx["old"]), with_mode(oset, mode), set()
    return ctx["old"], oset, set()


def set_mode(oset: dict) -> str:
    """The output mode a set asks for, as the viewer reads its options."""
    if oset["cls"] == "cli":
        return "cli"
    mode = "0"
    for a in oset["args"]:
        if len(a) > 2 and a[0] in "-/" and a[1] in "mM":
            digits = ""
            for c in a[2:]:
                if not c.isdigit():
                    break
                digits += c
            if digits:
                mode = str(int(digits))
    return mode


def set_label(oset: dict) -> str:
    extra = []
    for k in ("screen", "size", "rgb", "name"):
        if oset.get(k):
            extra.append(f"{k}={oset[k]}")
    if "key" in oset:
        extra.append("key=" + (repr(oset["key"]) if oset["key"] else "eof"))
    if oset.get("nofile"):
        extra.append("nofile")
    return " ".join(oset["args"]) + (" [" + ", ".join(extra) + "]" if extra else "")


# ---------------------------------------------------------------------------
# Mutation
# ---------------------------------------------------------------------------

MARKERS = [0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC8, 0xC9, 0xCC, 0xD0, 0xD3, 0xD7, 0xD8, 0xD9, 0xDA,
           0xDB, 0xDC, 0xDD, 0xDE, 0xE0, 0xE9, 0xEF, 0xFE, 0x00, 0x01, 0xFF]
WORDS = [0x0000, 0x0001, 0x0002, 0x0003, 0x0008, 0x00FF, 0x0100, 0x0FFF, 0x1000, 0x1001, 0x7FFF,
         0x8000, 0xFFFE, 0xFFFF]
BYTES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x0F, 0x10, 0x11, 0x22, 0x3F, 0x40, 0x7F, 0x80, 0xF0, 0xFE, 0xFF]


def parse_segments(d: bytes) -> list[tuple[int, int, int]]:
    """(start, end, marker) of the segments up to and including the first SOS
    (its end is the end of the header, not of the scan data).  Stops at the
    first place that does not look like a marker."""
    segs = []
    i = 2
    n = len(d)
    while i + 1 < n and d[i] == 0xFF:
        j = i + 1
        while j < n and d[j] == 0xFF:
            j += 1
        if j >= n:
            break
        m = d[j]
        if m in (0x01, 0xD8) or 0xD0 <= m <= 0xD7:
            segs.append((i, j + 1, m))
            i = j + 1
            continue
        if m == 0x00 or j + 2 >= n:
            break
        end = j + 1 + ((d[j + 1] << 8) | d[j + 2])
        if end > n:
            break
        segs.append((i, end, m))
        i = end
        if m == 0xDA or m == 0xD9:
            break
    return segs


def header_end(d: bytes) -> int:
    segs = parse_segments(d)
    return segs[-1][1] if segs else min(len(d), 2)


def pick_pos(d: bytes, rng: random.Random) -> int:
    if not d:
        return 0
    if rng.random() < 0.55:
        return rng.randrange(max(1, header_end(d)))
    return rng.randrange(len(d))


def m_bitflip(d, rng):
    for _ in range(rng.choice([1, 1, 2, 3, 8])):
        if d:
            p = pick_pos(d, rng)
            d[p] ^= 1 << rng.randrange(8)


def m_overwrite(d, rng):
    if d:
        p = pick_pos(d, rng)
        d[p] = rng.choice(BYTES) if rng.random() < 0.6 else rng.randrange(256)


def m_overwrite_word(d, rng):
    if len(d) > 2:
        p = min(pick_pos(d, rng), len(d) - 2)
        d[p:p + 2] = struct.pack(">H", rng.choice(WORDS) if rng.random() < 0.7 else rng.randrange(65536))


def m_insert_ff(d, rng):
    p = pick_pos(d, rng)
    ins = b"\xff" if rng.random() < 0.4 else bytes((0xFF, rng.choice(MARKERS)))
    d[p:p] = ins * rng.choice([1, 1, 1, 2, 5])


def m_insert_random(d, rng):
    p = pick_pos(d, rng)
    d[p:p] = rng.randbytes(rng.choice([1, 1, 2, 4, 16, 100]))


def m_delete(d, rng):
    if d:
        p = pick_pos(d, rng)
        del d[p:p + rng.choice([1, 1, 2, 4, 16, 200])]


def m_truncate(d, rng):
    if d:
        del d[rng.randrange(len(d) + 1):]


def m_duplicate_segment(d, rng):
    segs = parse_segments(d)
    if segs:
        s, e, _m = rng.choice(segs)
        chunk = bytes(d[s:e])
        t = rng.choice(segs)[rng.randrange(2)]
        d[t:t] = chunk * rng.choice([1, 1, 2])


def m_drop_segment(d, rng):
    segs = parse_segments(d)
    if segs:
        s, e, _m = rng.choice(segs)
        del d[s:e]


def m_swap_segments(d, rng):
    segs = parse_segments(d)
    if len(segs) >= 2:
        k = rng.randrange(len(segs) - 1)
        (s1, e1, _), (s2, e2, _) = segs[k], segs[k + 1]
        d[s1:e2] = d[s2:e2] + d[s1:e1]


def m_change_marker(d, rng):
    segs = parse_segments(d)
    if segs:
        s, e, _m = rng.choice(segs)
        j = s + 1
        while j < e and d[j] == 0xFF:
            j += 1
        if j < len(d):
            d[j] = rng.choice(MARKERS)


def m_length(d, rng):
    segs = [x for x in parse_segments(d) if x[1] - x[0] > 3]
    if segs:
        s, e, _m = rng.choice(segs)
        j = s + 1
        while d[j] == 0xFF:
            j += 1
        length = (d[j + 1] << 8) | d[j + 2]
        length = (length + rng.choice([-3, -2, -1, 1, 2, 3, 64, -64])) & 0xFFFF if rng.random() < 0.8 \
            else rng.choice(WORDS)
        d[j + 1:j + 3] = struct.pack(">H", length)


def m_field(d, rng):
    """A header field set to an edge value: frame size, component ids,
    sampling factors, table ids, table counts, coefficient band limits, restart
    interval."""
    segs = [x for x in parse_segments(d) if x[1] - x[0] > 4]
    if not segs:
        return
    s, e, m = rng.choice(segs)
    j = s + 1
    while d[j] == 0xFF:
        j += 1
    body = j + 3  # first byte after the length word
    if body >= e:
        return
    if m in (0xC0, 0xC1, 0xC2) and rng.random() < 0.5:
        field = rng.choice(["p", "h", "w", "n", "c"])
        if field == "p":
            d[body] = rng.choice([0, 1, 7, 8, 12, 16, 255])
        elif field in ("h", "w") and body + 5 <= e:
            off = body + (1 if field == "h" else 3)
            d[off:off + 2] = struct.pack(">H", rng.choice(WORDS + [1, 7, 8, 9, 16, 17, 750, 751, 1120, 1121]))
        elif field == "n" and body + 5 < e:
            d[body + 5] = rng.choice([0, 1, 2, 3, 4, 255])
        elif body + 6 < e:
            k = body + 6 + rng.randrange(max(1, e - body - 6))
            k = min(k, e - 1)
            d[k] = rng.choice(BYTES + [0x12, 0x21, 0x41, 0x14, 0x44, 0x33])
    else:
        k = body + rng.randrange(min(e - body, 24))
        d[k] = rng.choice(BYTES) if rng.random() < 0.7 else rng.randrange(256)


def m_restart_marker(d, rng):
    """An RST marker inserted into or removed from the entropy-coded data."""
    he = header_end(d)
    if he >= len(d) - 2:
        return
    if rng.random() < 0.5:
        p = rng.randrange(he, len(d))
        d[p:p] = bytes((0xFF, 0xD0 + rng.randrange(8)))
    else:
        found = [i for i in range(he, len(d) - 1) if d[i] == 0xFF and 0xD0 <= d[i + 1] <= 0xD7]
        if found:
            i = rng.choice(found)
            if rng.random() < 0.5:
                del d[i:i + 2]
            else:
                d[i + 1] = 0xD0 + rng.randrange(8)


def m_copy_range(d, rng):
    """A range of the scan data copied over another place."""
    if len(d) > 64:
        a = rng.randrange(len(d) - 32)
        n = rng.randrange(1, min(512, len(d) - a))
        b = rng.randrange(len(d))
        d[b:b + n] = d[a:a + n]


MUTATORS = [
    (m_bitflip, 14), (m_overwrite, 12), (m_overwrite_word, 8), (m_insert_ff, 8), (m_insert_random, 6),
    (m_delete, 7), (m_truncate, 6), (m_duplicate_segment, 5), (m_drop_segment, 4), (m_swap_segments, 3),
    (m_change_marker, 5), (m_length, 6), (m_field, 12), (m_restart_marker, 3), (m_copy_range, 3),
]


def mutate(data: bytes, rng: random.Random) -> tuple[bytes, list[str]]:
    d = bytearray(data)
    count = rng.choices([1, 2, 3, 4, 6], weights=[40, 25, 15, 12, 8])[0]
    funcs = rng.choices([f for f, _ in MUTATORS], weights=[w for _, w in MUTATORS], k=count)
    for f in funcs:
        f(d, rng)
    return bytes(d), [f.__name__[2:] for f in funcs]


# ---------------------------------------------------------------------------
# PNG (the screen file)
# ---------------------------------------------------------------------------

def _unfilter(raw: bytes, stride: int, h: int) -> bytes | None:
    out = []
    prev = bytes(stride)
    m7 = int.from_bytes(b"\x7f" * stride, "big") if stride else 0
    m8 = int.from_bytes(b"\x80" * stride, "big") if stride else 0
    pos = 0
    for _ in range(h):
        f = raw[pos]
        row = raw[pos + 1:pos + 1 + stride]
        pos += stride + 1
        if f == 0:
            cur = row
        elif f == 1:
            cur = bytes(itertools.accumulate(row, lambda a, b: (a + b) & 255))
        elif f == 2:
            a = int.from_bytes(row, "big")
            b = int.from_bytes(prev, "big")
            cur = (((a & m7) + (b & m7)) ^ ((a ^ b) & m8)).to_bytes(stride, "big")
        elif f == 3:
            c = bytearray(row)
            left = 0
            for i in range(stride):
                left = c[i] = (c[i] + ((left + prev[i]) >> 1)) & 255
            cur = bytes(c)
        elif f == 4:
            c = bytearray(row)
            left = up_left = 0
            for i in range(stride):
                up = prev[i]
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                left = c[i] = (c[i] + pred) & 255
                up_left = up
            cur = bytes(c)
        else:
            return None
        out.append(cur)
        prev = cur
    return b"".join(out)


def read_screen(path: str) -> dict | None:
    """The screen file's content.  An indexed 4-bit PNG is decoded: width,
    height, PLTE, tRNS and the pixel indices (padding bits masked).  Anything
    else is described by its bytes."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return None
    other = {"kind": "other", "size": len(data), "sha": hashlib.sha256(data).hexdigest()}
    if not data.startswith(PNG_SIGNATURE):
        return other
    pos = 8
    chunks = collections.defaultdict(list)
    try:
        while pos + 8 <= len(data):
            length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            crc = data[pos + 8 + length:pos + 12 + length]
            if len(body) != length or len(crc) != 4 or struct.unpack(">I", crc)[0] != zlib.crc32(ctype + body):
                return other
            chunks[ctype].append(body)
            pos += 12 + length
            if ctype == b"IEND":
                break
        ihdr = chunks[b"IHDR"][0]
        w, h, depth, colour, _comp, _filt, interlace = struct.unpack(">IIBBBBB", ihdr)
        if colour != 3 or depth != 4 or interlace != 0 or b"IEND" not in chunks:
            return other
        raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
        stride = (w * 4 + 7) // 8
        if len(raw) != h * (stride + 1):
            return other
        pixels = _unfilter(raw, stride, h)
        if pixels is None:
            return other
        if w % 2 and stride:
            b = bytearray(pixels)
            for i in range(stride - 1, len(b), stride):
                b[i] &= 0xF0
            pixels = bytes(b)
    except (IndexError, KeyError, struct.error, zlib.error):
        return other
    plte = b"".join(chunks[b"PLTE"])
    trns = b"".join(chunks[b"tRNS"])
    digest = hashlib.sha256(struct.pack(">II", w, h) + plte + b"|" + trns + b"|" + pixels).hexdigest()
    return {"kind": "png", "w": w, "h": h, "plte": plte.hex(), "trns": trns.hex(), "digest": digest,
            "pixels": pixels}


def describe_screen_difference(a: dict | None, b: dict | None) -> str:
    if a is None or b is None:
        return f"screen file: old {'absent' if a is None else 'present'}, new {'absent' if b is None else 'present'}"
    if a["kind"] != "png" or b["kind"] != "png":
        return (f"screen file not a 4-bit indexed PNG: old {a['kind']} {a.get('size', '')}, "
                f"new {b['kind']} {b.get('size', '')}")
    parts = []
    if (a["w"], a["h"]) != (b["w"], b["h"]):
        return f"screen size {a['w']}x{a['h']} vs {b['w']}x{b['h']}"
    if a["plte"] != b["plte"]:
        pa, pb = bytes.fromhex(a["plte"]), bytes.fromhex(b["plte"])
        entries = [i // 3 for i in range(0, max(len(pa), len(pb)), 3) if pa[i:i + 3] != pb[i:i + 3]]
        parts.append(f"palette registers differ at entries {entries[:16]}")
    if a["trns"] != b["trns"]:
        parts.append("tRNS differs")
    if a["pixels"] != b["pixels"]:
        stride = (a["w"] * 4 + 7) // 8
        low_bits = int.from_bytes(b"\x11" * stride, "big")
        count = 0
        first = None
        pa, pb = a["pixels"], b["pixels"]
        for y in range(a["h"]):
            ra, rb = pa[y * stride:(y + 1) * stride], pb[y * stride:(y + 1) * stride]
            if ra == rb:
                continue
            x = int.from_bytes(ra, "big") ^ int.from_bytes(rb, "big")
            count += ((x | x >> 1 | x >> 2 | x >> 3) & low_bits).bit_count()
            if first is None:
                col = stride * 2 - 1 - (x.bit_length() - 1) // 4  # first differing nibble
                sh = 4 if col % 2 == 0 else 0
                first = (col, y, (ra[col // 2] >> sh) & 15, (rb[col // 2] >> sh) & 15)
        parts.append(f"{count} pixels differ, first at ({first[0]},{first[1]}): old {first[2]} new {first[3]}")
    return "; ".join(parts)


# ---------------------------------------------------------------------------
# Running one case
# ---------------------------------------------------------------------------


def case_names(oset: dict) -> tuple[str, str | None]:
    """(path of the JPEG inside the run folder, argument naming it)."""
    name = oset.get("name")
    if name == "noext":
        return "pic.jpg", "pic"
    if name == "upper":
        return "PIC.JPG", "PIC.JPG"
    if name == "subdir":
        return "sub.d/pic.jpg", "sub.d/pic.jpg"
    if name == "absolute":
        return "pic.jpg", None  # filled with the run folder's absolute path
    if name == "missing":
        return "pic.jpg", "nothere.jpg"
    return "pic.jpg", "pic.jpg"


def rgb_path_for(jpeg_rel: str) -> str:
    base = jpeg_rel.rsplit(".", 1)[0]
    return base + ".rgb"


def prepare(run_dir: str, oset: dict, input_path: str, ctx: dict) -> list[str]:
    """Fills the run folder as the case starts from; returns the argv tail."""
    os.makedirs(run_dir)
    rel, arg = case_names(oset)
    target = os.path.join(run_dir, rel)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(input_path, target)
    if oset.get("rgb"):
        shutil.copyfile(ctx["rgb"][oset["rgb"]], os.path.join(run_dir, rgb_path_for(rel)))
    if oset.get("screen"):
        shutil.copyfile(ctx["screens"][oset["screen"]], os.path.join(run_dir, SCREEN_NAME))
    if oset.get("nofile"):
        return list(oset["args"])
    if arg is None:
        arg = os.path.join(run_dir, rel)
    return list(oset["args"]) + [arg]


def prepare_several(run_dir: str, oset: dict, inputs: list[str], ctx: dict) -> list[str]:
    """The run folder of a several-file case: each input as f<i>.jpg (with
    its palette file when the set starts from one); the file names."""
    os.makedirs(run_dir)
    names = []
    for i, input_path in enumerate(inputs):
        name = f"f{i}.jpg"
        shutil.copyfile(input_path, os.path.join(run_dir, name))
        if oset.get("rgb"):
            shutil.copyfile(ctx["rgb"][oset["rgb"]], os.path.join(run_dir, rgb_path_for(name)))
        names.append(name)
    if oset.get("screen"):
        shutil.copyfile(ctx["screens"][oset["screen"]], os.path.join(run_dir, SCREEN_NAME))
    return names


def run_env(run_dir: str, oset: dict, extra: dict | None = None) -> dict:
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": run_dir,
        "LANG": "C",
        "MIRUKA_DISPLAY": "none",
        "MIRUKA_CONSOLE": "sjis",
        "MIRUKA_SCREEN": os.path.join(run_dir, SCREEN_NAME),
    }
    if oset.get("size"):
        env["MIRUKA_SCREEN_SIZE"] = oset["size"]
    env.update(extra or {})
    return env


def execute(binary: str, run_dir: str, argv_tail: list[str], oset: dict, stdin_path: str, timeout: float,
            extra_env: dict | None = None) -> dict:
    with open(stdin_path, "rb") as stdin:
        proc = subprocess.Popen([binary] + argv_tail, cwd=run_dir, env=run_env(run_dir, oset, extra_env), stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=timeout)
            rc = proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            rc = TIMEOUT_RC
    files = {}
    for root, _dirs, names in os.walk(run_dir):
        for n in names:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, run_dir)
            if rel == SCREEN_NAME:
                continue
            with open(p, "rb") as f:
                files[rel] = f.read()
    return {"rc": rc, "stdout": out, "stderr": err, "screen": read_screen(os.path.join(run_dir, SCREEN_NAME)),
            "files": files}


def execute_chain(binary: str, run_dir: str, names: list[str], oset: dict, stdin_path: str, timeout: float) -> dict:
    """One run of `binary` per file, one after the other in the same folder,
    as a shell loop runs them: the outputs one after the other, the exit code
    of the last run that did not end with 0 (else 0), the folder as the last
    run left it. Options the command line refuses end the run before the
    first file: then the chain is that first run alone."""
    chain = {"rc": 0, "stdout": b"", "stderr": b""}
    for name in names:
        r = execute(binary, run_dir, list(oset["args"]) + [name], oset, stdin_path, timeout)
        if r["rc"] == TIMEOUT_RC or (r["rc"] == 2 and BAD_PARAMETER in r["stdout"]):
            return r
        chain["stdout"] += r["stdout"]
        chain["stderr"] += r["stderr"]
        if r["rc"] != 0:
            chain["rc"] = r["rc"]
        chain["screen"], chain["files"] = r["screen"], r["files"]
    return chain


def new_env_of(args) -> dict:
    """The --new-env settings as a dictionary."""
    env = {}
    for item in args.new_env:
        name, sep, value = item.partition("=")
        if not sep or not name:
            raise SystemExit(f"--new-env wants NAME=VALUE, not {item!r}")
        env[name] = value
    return env


def _show(b: bytes) -> str:
    """Shift-JIS bytes as readable text, control characters escaped."""
    text = b.decode("cp932", errors="backslashreplace")
    return "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)


def describe_bytes(what: str, a: bytes, b: bytes) -> str:
    i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    line_start = a.rfind(b"\n", 0, i) + 1
    lo = line_start if i - line_start <= 80 else i - 30
    return (f"{what} differs at byte {i} (old {len(a)} bytes, new {len(b)}): "
            f"old '{_show(a[lo:i + 40])}' new '{_show(b[lo:i + 40])}'")


def without_new_notes(old: bytes, new: bytes) -> bytes:
    """NEW's standard error less the "miruka:" lines that OLD's does not hold."""
    old_lines = collections.Counter(old.splitlines(keepends=True))
    kept = []
    for line in new.splitlines(keepends=True):
        if old_lines[line] > 0:
            old_lines[line] -= 1
        elif line.startswith(b"miruka:"):
            continue
        kept.append(line)
    return b"".join(kept)


def compare(o: dict, n: dict, ignore_new_notes: bool = False) -> tuple[list[tuple[str, str]], str | None]:
    diffs = []
    if o["rc"] == TIMEOUT_RC or n["rc"] == TIMEOUT_RC:
        if o["rc"] != n["rc"]:
            diffs.append(("timeout", f"old {o['rc']}, new {n['rc']}"))
        return diffs, None
    if o["rc"] != n["rc"]:
        diffs.append(("exit", f"exit code old {o['rc']}, new {n['rc']}"))
    if o["stdout"] != n["stdout"]:
        diffs.append(("stdout", describe_bytes("stdout", o["stdout"], n["stdout"])))
    so, sn = o["screen"], n["screen"]
    if (so is None) != (sn is None) or (so and sn and (so.get("digest") or so.get("sha"))
                                        != (sn.get("digest") or sn.get("sha"))):
        diffs.append(("screen", describe_screen_difference(so, sn)))
    for kind, pick in (("palette", lambda k: k.lower().endswith(".rgb")),
                       ("files", lambda k: not k.lower().endswith(".rgb"))):
        fo = {k: v for k, v in o["files"].items() if pick(k)}
        fn = {k: v for k, v in n["files"].items() if pick(k)}
        if fo != fn:
            parts = []
            for k in sorted(set(fo) | set(fn)):
                if k not in fo or k not in fn:
                    parts.append(f"{k}: old {'absent' if k not in fo else len(fo[k])}, "
                                 f"new {'absent' if k not in fn else len(fn[k])}")
                elif fo[k] != fn[k]:
                    parts.append(describe_bytes(k, fo[k], fn[k]))
            diffs.append((kind, "; ".join(parts)))
    stderr = None
    new_stderr = without_new_notes(o["stderr"], n["stderr"]) if ignore_new_notes else n["stderr"]
    if o["stderr"] != new_stderr:
        stderr = describe_bytes("stderr", o["stderr"], new_stderr)
    return diffs, stderr


def save_case(case_dir: str, task: dict, argv_tail: list[str], scratch: str, results: dict, ctx: dict,
              diffs, stderr) -> None:
    oset = task["oset"]
    os.makedirs(case_dir, exist_ok=True)
    inp = os.path.join(case_dir, "input")
    shutil.rmtree(inp, ignore_errors=True)
    prepare(inp, oset, task["input"], ctx)
    shutil.copyfile(ctx["stdin"][oset.get("key", ESC)], os.path.join(case_dir, "stdin.bin"))
    for side in ("old", "new"):
        dst = os.path.join(case_dir, side)
        shutil.rmtree(dst, ignore_errors=True)
        shutil.copytree(os.path.join(scratch, side), os.path.join(dst, "folder"))
        r = results[side]
        with open(os.path.join(dst, "stdout.bin"), "wb") as f:
            f.write(r["stdout"])
        with open(os.path.join(dst, "stderr.bin"), "wb") as f:
            f.write(r["stderr"])
        with open(os.path.join(dst, "exit.txt"), "w") as f:
            f.write(f"{r['rc']}\n")
    # The absolute-path case names the folder it ran in; the script names its own.
    args = [a if a != os.path.join(ctx["scratch_of"](), "run", "pic.jpg") else "$d/pic.jpg" for a in argv_tail]
    env = run_env("$d", oset)
    env_text = " ".join(f"{k}={shlex.quote(v) if '$' not in v else chr(34) + v + chr(34)}" for k, v in env.items())
    arg_text = " ".join(chr(34) + a + chr(34) if a.startswith("$d") else shlex.quote(a) for a in args)
    with open(os.path.join(case_dir, "repro.sh"), "w") as f:
        f.write(f"""#!/bin/sh
# Runs this case again with the binary given: repro.sh /path/to/miruka
# It copies input/ to a fresh folder, runs there and leaves the folder, with
# stdout, stderr and the exit code beside it, for comparison with old/ and new/.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1")
d=$(mktemp -d /tmp/miruka-repro.XXXXXX)
cp -a "$here/input/." "$d/"
cd "$d"
env -i {env_text} timeout {ctx['timeout']} "$bin" {arg_text} <"$here/stdin.bin" >"$d.stdout" 2>"$d.stderr"
echo "exit $? in $d (stdout in $d.stdout, stderr in $d.stderr)"
""")
    os.chmod(os.path.join(case_dir, "repro.sh"), 0o755)
    folder = os.path.join(ctx["scratch_of"](), "run")
    with open(os.path.join(case_dir, "case.json"), "w") as f:
        json.dump({"id": task["id"], "input": os.path.relpath(task["input"], ctx["work"]),
                   "origin": task["origin"], "set": set_label(oset), "class": oset["cls"],
                   "argv": [a.replace(folder, "<folder>") for a in argv_tail],
                   "size": oset.get("size"), "timeout": ctx["timeout"], "env": run_env("<folder>", oset),
                   "differences": [list(d) for d in diffs], "stderr": stderr}, f, indent=1, ensure_ascii=False)


_CTX: dict = {}


def _init_worker(ctx: dict) -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _CTX.update(ctx)
    _CTX["scratch_of"] = lambda: os.path.join(_CTX["work"], "scratch", str(os.getpid()))


def compared_task(task: dict, results: dict, save, skipped: frozenset[str] = frozenset()) -> dict:
    """The outcome of a task's two sides: what differs but the kinds `skipped`,
    and the case saved by `save(case_dir, diffs, stderr)` while fewer than
    --save-max are."""
    ctx = _CTX
    diffs, stderr = compare(results["old"], results["new"], ctx["ignore_new_notes"])
    diffs = [d for d in diffs if d[0] not in skipped]
    if ctx["count_stderr"] and stderr:
        diffs.append(("stderr", stderr))
    saved = None
    if diffs:
        case_dir = os.path.join(ctx["work"], "cases", f"{task['id']:06d}")
        if len(os.listdir(os.path.join(ctx["work"], "cases"))) < ctx["save_max"]:
            save(case_dir, diffs, stderr)
            saved = case_dir
    return {"id": task["id"], "diffs": diffs, "stderr": stderr, "saved": saved,
            "old_rc": results["old"]["rc"], "new_rc": results["new"]["rc"]}


def run_several_task(task: dict) -> dict:
    """OLD: a chain of single runs over the files; NEW: one run of them all.
    A set of a mode the OLD build does not know (-m3, -m4) chains single
    runs of the NEW build instead."""
    ctx = _CTX
    oset = task["oset"]
    scratch = ctx["scratch_of"]()
    run_dir = os.path.join(scratch, "run")
    stdin_path = ctx["several_stdin"][oset.get("key", ESC)]
    results = {}
    for side in ("old", "new"):
        side_dir = os.path.join(scratch, side)
        shutil.rmtree(side_dir, ignore_errors=True)
        shutil.rmtree(run_dir, ignore_errors=True)
        names = prepare_several(run_dir, oset, task["inputs"], ctx)
        if side == "old":
            chained = ctx["new"] if oset.get("new_mode") else ctx["old"]
            results[side] = execute_chain(chained, run_dir, names, oset, stdin_path, ctx["timeout"])
        else:
            results[side] = execute(ctx["new"], run_dir, list(oset["args"]) + names, oset, stdin_path,
                                    ctx["timeout"] * len(names), ctx["new_env"])
        os.rename(run_dir, side_dir)

    def save(case_dir, diffs, stderr):
        os.makedirs(case_dir, exist_ok=True)
        for side in ("old", "new"):
            shutil.copytree(os.path.join(scratch, side), os.path.join(case_dir, side, "folder"))
            for part in ("stdout", "stderr"):
                with open(os.path.join(case_dir, side, part + ".bin"), "wb") as f:
                    f.write(results[side][part])
        with open(os.path.join(case_dir, "case.json"), "w") as f:
            json.dump({"id": task["id"], "inputs": [os.path.relpath(i, ctx["work"]) for i in task["inputs"]],
                       "set": set_label(oset), "class": "several", "argv": list(oset["args"]) + names,
                       "exit": [results["old"]["rc"], results["new"]["rc"]],
                       "differences": [list(d) for d in diffs], "stderr": stderr}, f, indent=1,
                      ensure_ascii=False)

    return compared_task(task, results, save)


def run_task(task: dict) -> dict:
    if "inputs" in task:
        return run_several_task(task)
    ctx = _CTX
    oset = task["oset"]
    scratch = ctx["scratch_of"]()
    run_dir = os.path.join(scratch, "run")
    results = {}
    skipped: set[str] = set()
    for side in ("new", "old") if oset["cls"] == "fit" else ("old", "new"):
        side_dir = os.path.join(scratch, side)
        shutil.rmtree(side_dir, ignore_errors=True)
        shutil.rmtree(run_dir, ignore_errors=True)
        binary, side_set = ctx["new"], oset
        if side == "old":
            binary, side_set, skipped = stand_in(oset, results.get("new"), ctx)
        tail = prepare(run_dir, side_set, task["input"], ctx)
        if side == "new":
            argv_tail = tail
        results[side] = execute(binary, run_dir, tail, oset, ctx["stdin"][oset.get("key", ESC)],
                                ctx["timeout"], ctx["new_env"] if side == "new" else None)
        os.rename(run_dir, side_dir)  # both sides run in the same folder path
    if oset["cls"] == "fit":
        results["new"] = dict(results["new"], stderr=FIT_NOTE.sub(b"", results["new"]["stderr"]))
    return compared_task(task, results,
                         lambda case_dir, diffs, stderr: save_case(case_dir, task, argv_tail, scratch, results,
                                                                   ctx, diffs, stderr),
                         skipped)


def recheck_case(args) -> int:
    """Runs one saved case again with --old and --new and compares."""
    with open(os.path.join(args.case, "case.json")) as f:
        case = json.load(f)
    oset = {"size": case.get("size")}
    scratch = os.path.join(args.work, "recheck")
    results = {}
    for side in ("old", "new"):
        run_dir = os.path.join(scratch, "run")
        shutil.rmtree(run_dir, ignore_errors=True)
        shutil.copytree(os.path.join(args.case, "input"), run_dir)
        argv = [a.replace("<folder>", run_dir) for a in case["argv"]]
        results[side] = execute(getattr(args, side), run_dir, argv, oset, os.path.join(args.case, "stdin.bin"),
                                args.timeout, new_env_of(args) if side == "new" else None)
        shutil.rmtree(os.path.join(scratch, side), ignore_errors=True)
        os.rename(run_dir, os.path.join(scratch, side))
    diffs, stderr = compare(results["old"], results["new"], args.ignore_new_notes)
    print(f"case {case['id']}: {case['input']} ({case['origin']}), set [{case['class']}] {case['set']}")
    print(f"  exit codes: old {results['old']['rc']}, new {results['new']['rc']}; "
          f"folders after the runs in {scratch}/old and {scratch}/new")
    for kind, text in diffs:
        print(f"  {kind}: {text}")
    if stderr:
        print(f"  (stderr: {stderr})")
    print("RESULT: " + ("no difference" if not diffs else "differs in " + ", ".join(k for k, _ in diffs)))
    return 1 if diffs else 0


# ---------------------------------------------------------------------------
# Preparing the inputs
# ---------------------------------------------------------------------------


def _encode(job: tuple) -> tuple[str, bytes | str]:
    name, ppm_path, args = job
    with open(ppm_path, "rb") as f:
        p = subprocess.run(["cjpeg"] + args, stdin=f, capture_output=True)
    if p.returncode != 0:
        return name, p.stderr.decode(errors="replace")
    return name, p.stdout


def _picture(job: tuple) -> None:
    seed, (pic, pattern, w, h, grey), path = job
    with open(path, "wb") as f:
        f.write(make_picture(pattern, w, h, grey, random.Random(f"{seed}:picture:{pic}")))


def _mutant(job: tuple) -> tuple[int, str, list[str]]:
    seed, index, sources, out_dir = job
    rng = random.Random(f"{seed}:mutant:{index}")
    src = rng.choice(sources)
    with open(src, "rb") as f:
        data, ops = mutate(f.read(), rng)
    path = os.path.join(out_dir, f"{index:06d}.jpg")
    with open(path, "wb") as f:
        f.write(data)
    return index, src, ops


def build_inputs(args, pool) -> tuple[list[dict], list[dict]]:
    work = args.work
    pic_dir = os.path.join(work, "inputs", "pictures")
    mat_dir = os.path.join(work, "inputs", "matrix")
    mut_dir = os.path.join(work, "inputs", "mutants")
    for d in (pic_dir, mat_dir, mut_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    plan = matrix_plan(args.quick)
    pics = {p[0]: p for p in SMALL_PICTURES + LARGE_PICTURES}
    wanted = sorted({pic for _n, pic, _a in plan} | {"photo", "mono", "vga"})
    pool.map(_picture, [(args.seed, pics[p], os.path.join(pic_dir, p + (".pgm" if pics[p][4] else ".ppm")))
                        for p in wanted])
    jobs = []
    for name, pic, enc in plan:
        ext = ".pgm" if pics[pic][4] else ".ppm"
        jobs.append((name, os.path.join(pic_dir, pic + ext), enc))
    # The bases of the segment variants are always built.
    for base in ("photo.100x75.q75", "mono.61x47.q75", "vga.640x480.q75"):
        if base not in {j[0] for j in jobs}:
            pic = base.split(".")[0]
            jobs.append((base, os.path.join(pic_dir, pic + (".pgm" if pics[pic][4] else ".ppm")), []))
    matrix = []
    encoded = dict(pool.map(_encode, jobs))
    for name, _ppm, enc in jobs:
        data = encoded[name]
        if isinstance(data, str):
            print(f"cjpeg {' '.join(enc)} for {name} failed: {data.strip()}", file=sys.stderr)
            continue
        path = os.path.join(mat_dir, name + ".jpg")
        with open(path, "wb") as f:
            f.write(data)
        matrix.append({"path": path, "origin": "cjpeg " + " ".join(enc) if enc else "cjpeg (defaults)"})
    variants = segment_variants(random.Random(f"{args.seed}:segments"))
    if args.quick:
        variants = variants[::6]
    for name, base, ins in variants:
        data = encoded.get(base)
        if not isinstance(data, bytes):
            continue
        path = os.path.join(mat_dir, name + ".jpg")
        with open(path, "wb") as f:
            f.write(data[:2] + ins + data[2:])
        matrix.append({"path": path, "origin": f"{base} with a segment after SOI"})
    sources = sorted(m["path"] for m in matrix if os.path.getsize(m["path"]) <= 200_000)
    mutants = []
    for index, src, ops in pool.imap(_mutant, [(args.seed, i, sources, mut_dir) for i in range(args.mutants)],
                                     chunksize=64):
        mutants.append({"path": os.path.join(mut_dir, f"{index:06d}.jpg"),
                        "origin": f"{os.path.basename(src)} mutated: {', '.join(ops)}"})
    return matrix, mutants


def build_fixed_files(args) -> dict:
    """Palette files, key inputs and the pre-made screen files (drawn by the
    OLD binary) that runs start from."""
    work = args.work
    fixed = os.path.join(work, "inputs", "fixed")
    shutil.rmtree(fixed, ignore_errors=True)
    os.makedirs(fixed)
    rng = random.Random(f"{args.seed}:fixed")
    rgb = {
        "valid": bytes(rng.randrange(16) for _ in range(48)),
        "short": bytes(rng.randrange(16) for _ in range(20)),
        "empty": b"",
        "long": bytes(rng.randrange(16) for _ in range(60)),
        "high": rng.randbytes(48),
    }
    ctx_rgb = {}
    for k, v in rgb.items():
        p = os.path.join(fixed, f"palette.{k}.rgb")
        with open(p, "wb") as f:
            f.write(v)
        ctx_rgb[k] = p
    stdin = {}
    for key in (ESC, b"x", b"", b"\x1bx"):
        p = os.path.join(fixed, f"key.{key.hex() or 'eof'}")
        with open(p, "wb") as f:
            f.write(key)
        stdin[key] = p
    # A run of several files reads one key per file from the same input.
    several_stdin = {}
    for key in (ESC, b"x", b""):
        p = os.path.join(fixed, f"keys.{key.hex() or 'eof'}")
        with open(p, "wb") as f:
            f.write(key * SEVERAL_MOST)
        several_stdin[key] = p
    screens = {"garbage": os.path.join(fixed, "screen.garbage.png")}
    with open(screens["garbage"], "wb") as f:
        f.write(rng.randbytes(300))
    for key, size, source in (("pre", None, "screen.1120x750.q75"), ("pre640", "640x400", "vga.640x480.q75")):
        src = os.path.join(work, "inputs", "matrix", source + ".jpg")
        if not os.path.exists(src):
            src = os.path.join(work, "inputs", "matrix", "photo.100x75.q75.jpg")
        d = os.path.join(fixed, "make-" + key)
        os.makedirs(d)
        shutil.copyfile(src, os.path.join(d, "pic.jpg"))
        oset = {"size": size} if size else {}
        with open(stdin[ESC], "rb") as inp:
            p = subprocess.run([args.old, "-i0", "-p3", "pic.jpg"], cwd=d, env=run_env(d, oset), stdin=inp,
                               capture_output=True, timeout=args.timeout)
        path = os.path.join(d, SCREEN_NAME)
        if p.returncode != 0 or not os.path.exists(path):
            sys.exit(f"the old binary could not make the pre-made screen {key} (exit {p.returncode})")
        screens[key] = os.path.join(fixed, f"screen.{key}.png")
        shutil.copyfile(path, screens[key])
        shutil.rmtree(d)
    return {"rgb": ctx_rgb, "stdin": stdin, "several_stdin": several_stdin, "screens": screens}


def plan_runs(args, matrix: list[dict], mutants: list[dict]) -> list[dict]:
    sets = option_sets()
    if args.quick:
        sets = sets[::3]
    tasks = []
    for m in matrix:
        for oset in sets:
            tasks.append({"input": m["path"], "origin": m["origin"], "oset": oset, "source": "matrix"})
    pool_sets = [s for s in option_sets() if s["cls"] not in NON_FILE_CLASSES]
    for i, m in enumerate(mutants):
        rng = random.Random(f"{args.seed}:sets:{i}")
        for oset in rng.sample(pool_sets, args.sets_per_mutant):
            tasks.append({"input": m["path"], "origin": m["origin"], "oset": oset, "source": "mutant"})
    # Several files in one run against a chain of single runs: sets that name
    # the file as pic.jpg and answer every key wait with the same key.
    several_sets = [s for s in pool_sets if not s.get("name") and len(s.get("key", ESC)) <= 1]
    # Matrix files and mutants alike, so that good files stand among damaged ones.
    sources = [[m for m in pool if os.path.getsize(m["path"]) <= 200_000] for pool in (matrix, mutants)]
    sources = [pool for pool in sources if pool]
    for i in range(args.several if sources else 0):
        rng = random.Random(f"{args.seed}:several:{i}")
        picked = [rng.choice(rng.choice(sources)) for _ in range(rng.randint(2, SEVERAL_MOST))]
        picked_set = rng.choice(several_sets)
        oset = dict(picked_set, cls="several", new_mode=picked_set["cls"] in ("quarter", "fit"))
        tasks.append({"input": picked[0]["path"], "inputs": [m["path"] for m in picked],
                      "origin": "; ".join(os.path.basename(m["path"]) for m in picked), "oset": oset,
                      "source": "several"})
    for i, t in enumerate(tasks):
        t["id"] = i
    return tasks


# ---------------------------------------------------------------------------
# Main
# ---------------------------------------------------------------------------


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--old", required=True, help="viewer binary before the change")
    ap.add_argument("--new", required=True, help="viewer binary after the change")
    ap.add_argument("--seed", type=int, default=1, help="seed of pictures, mutants and set choice (default 1)")
    ap.add_argument("--mutants", type=int, default=None, help="number of mutated files (default 20000, quick 300)")
    ap.add_argument("--sets-per-mutant", type=int, default=3, help="option sets each mutant runs (default 3)")
    ap.add_argument("--several", type=int, default=None,
                    help="several-file runs against chains of single runs (default 2000, quick 60)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="parallel runs (default nproc)")
    ap.add_argument("--work", default=None, help="work folder (default /tmp/differential-<pid>)")
    ap.add_argument("--keep", action="store_true",
                    help="keep the whole work folder (all inputs) at the end; without it only cases/ is kept")
    ap.add_argument("--quick", action="store_true", help="small smoke run (a few files, a third of the sets)")
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per run (default 10)")
    ap.add_argument("--stderr", action="store_true", help="count standard-error differences as differences")
    ap.add_argument("--ignore-new-notes", action="store_true",
                    help="pass over the \"miruka:\" lines of NEW's standard error that OLD's does not hold")
    ap.add_argument("--new-env", action="append", default=[], metavar="NAME=VALUE",
                    help="one more environment variable for the NEW side's runs only (repeatable)")
    ap.add_argument("--save-max", type=int, default=200, help="differing cases saved at most (default 200)")
    ap.add_argument("--case", metavar="DIR", help="run one saved case (WORK/cases/<id>) again and compare")
    args = ap.parse_args()
    sys.stdout.reconfigure(errors="backslashreplace")
    if args.mutants is None:
        args.mutants = 300 if args.quick else 20000
    if args.several is None:
        args.several = 60 if args.quick else 2000
    for side in ("old", "new"):
        path = os.path.abspath(getattr(args, side))
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            ap.error(f"--{side} {path} is not an executable file")
        setattr(args, side, path)
    if shutil.which("cjpeg") is None:
        ap.error("cjpeg is not installed")
    args.work = os.path.abspath(args.work or f"/tmp/differential-{os.getpid()}")
    if args.case:
        return recheck_case(args)
    os.makedirs(args.work, exist_ok=True)
    for d in ("cases", "scratch"):
        shutil.rmtree(os.path.join(args.work, d), ignore_errors=True)
        os.makedirs(os.path.join(args.work, d))

    t0 = time.monotonic()
    with multiprocessing.Pool(args.jobs) as pool:
        matrix, mutants = build_inputs(args, pool)
    fixed = build_fixed_files(args)
    tasks = plan_runs(args, matrix, mutants)
    t1 = time.monotonic()
    print(f"work folder {args.work}: {len(matrix)} matrix files, {len(mutants)} mutants, "
          f"{len(tasks)} run pairs, inputs made in {t1 - t0:.0f} s", file=sys.stderr, flush=True)

    ctx = {"old": args.old, "new": args.new, "new_env": new_env_of(args), "work": args.work, "timeout": args.timeout,
           "count_stderr": args.stderr, "ignore_new_notes": args.ignore_new_notes, "save_max": args.save_max, **fixed}
    results = [None] * len(tasks)
    step = max(1, len(tasks) // 20)
    done = 0
    n_diff = 0
    with multiprocessing.Pool(args.jobs, initializer=_init_worker, initargs=(ctx,)) as pool:
        try:
            for r in pool.imap_unordered(run_task, tasks, chunksize=4):
                results[r["id"]] = r
                done += 1
                n_diff += bool(r["diffs"])
                if done % step == 0 or done == len(tasks):
                    print(f"  {done}/{len(tasks)} run pairs, {n_diff} differing, "
                          f"{time.monotonic() - t1:.0f} s", file=sys.stderr, flush=True)
        except KeyboardInterrupt:
            pool.terminate()
            print("interrupted", file=sys.stderr)
            return 2
    elapsed = time.monotonic() - t0
    return report(args, matrix, mutants, tasks, results, elapsed)


def spread(differing: list, n: int) -> list:
    """Up to n differing cases, taking each option-set class in turn so that
    one broken path does not fill the list."""
    by_class = collections.defaultdict(collections.deque)
    for t, r in differing:
        by_class[t["oset"]["cls"]].append((t, r))
    chosen = []
    while len(chosen) < n and any(by_class.values()):
        for q in by_class.values():
            if q and len(chosen) < n:
                chosen.append(q.popleft())
    return sorted(chosen, key=lambda tr: tr[0]["id"])


def report(args, matrix, mutants, tasks, results, elapsed) -> int:
    per_mode = collections.Counter()
    per_class = collections.Counter()
    per_source = collections.Counter()
    diff_kinds = collections.Counter()
    diff_class = collections.Counter()
    rc_old = collections.Counter()
    rc_new = collections.Counter()
    rc_source = collections.defaultdict(collections.Counter)
    stderr_count = 0
    differing = []
    for t, r in zip(tasks, results):
        oset = t["oset"]
        per_mode[set_mode(oset)] += 1
        per_class[oset["cls"]] += 1
        per_source[t["source"]] += 1
        rc_old[str(r["old_rc"])] += 1
        rc_new[str(r["new_rc"])] += 1
        rc_source[t["source"]][str(r["old_rc"])] += 1
        if r["stderr"]:
            stderr_count += 1
        if r["diffs"]:
            differing.append((t, r))
            diff_class[oset["cls"]] += 1
            for kind, _ in r["diffs"]:
                diff_kinds[kind] += 1

    def fmt(counter, order=None):
        keys = order or sorted(counter, key=lambda k: (len(k), k))
        return ", ".join(f"{k}: {counter[k]}" for k in keys if counter[k])

    print()
    print("Differential run")
    print(f"  old  {args.old}")
    print(f"  new  {args.new}")
    print(f"  seed {args.seed}, {args.jobs} jobs, timeout {args.timeout:g} s, {elapsed:.0f} s in all")
    print(f"Files: {len(matrix)} matrix, {len(mutants)} mutants")
    print(f"Run pairs: {len(tasks)} ({fmt(per_source, ['matrix', 'mutant', 'several'])})")
    print(f"  per mode:  {fmt(per_mode, ['0', '1', '2', '3', '4', '8', 'cli'])}")
    print(f"  per class: {fmt(per_class, sorted(per_class))}")
    print(f"Exit codes (old): {fmt(rc_old)}")
    for source in ("matrix", "mutant", "several"):
        if rc_source[source]:
            print(f"  {source}: {fmt(rc_source[source])}")
    if rc_new != rc_old:
        print(f"Exit codes (new): {fmt(rc_new)}")
    kinds = ["exit", "stdout", "screen", "palette", "files", "timeout", "stderr"]
    print(f"Differing run pairs: {len(differing)}")
    print(f"  by kind:  {', '.join(f'{k}: {diff_kinds[k]}' for k in kinds if k != 'stderr' or args.stderr)}")
    if differing:
        print(f"  by class: {fmt(diff_class, sorted(diff_class))}")
    print(f"Standard error differs in {stderr_count} run pairs"
          + ("" if args.stderr else " (reported, not counted)"))
    for t, r in spread(differing, 20):
        print(f"- case {t['id']}: {os.path.relpath(t['input'], args.work)} ({t['origin']})")
        print(f"    set [{t['oset']['cls']}] {set_label(t['oset'])}")
        for kind, text in r["diffs"]:
            print(f"    {kind}: {text}")
        if r["saved"]:
            print(f"    saved in {r['saved']}")
    if len(differing) > 20:
        print(f"  ... and {len(differing) - 20} more")
    if not args.stderr and stderr_count:
        shown = [(t, r) for t, r in zip(tasks, results) if r["stderr"]][:5]
        print("Standard-error differences (first ones):")
        for t, r in shown:
            print(f"- case {t['id']}: {os.path.relpath(t['input'], args.work)} [{set_label(t['oset'])}]: {r['stderr']}")

    shutil.rmtree(os.path.join(args.work, "scratch"), ignore_errors=True)
    if not args.keep:
        shutil.rmtree(os.path.join(args.work, "inputs"), ignore_errors=True)
        if not differing:
            shutil.rmtree(os.path.join(args.work, "cases"), ignore_errors=True)
            try:
                os.rmdir(args.work)
            except OSError:
                pass
    if differing:
        print(f"Differing cases saved under {os.path.join(args.work, 'cases')} (each with repro.sh)")
    print("RESULT: " + ("no difference" if not differing else f"{len(differing)} differing run pairs"))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
