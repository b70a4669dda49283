#!/usr/bin/env python3
"""Speed of miruka measured against djpeg (libjpeg-turbo) on the same machine, in one run.

Makes its own photo-like pictures (bench/make_photo.c through cjpeg), then:

- times the viewer and djpeg side by side with hyperfine, one invocation per comparison so the
  commands run paired under the same load, and prints the ratio of the medians
  (viewer / djpeg); with --cores all,2 everything is timed again held to two cores
  (taskset -c 0,1);
- counts the instructions of the default run of the 1280 x 1100 picture with callgrind;
- takes the peak resident set size of a default run of an 8000 x 8000 picture (and of an
  8000 x 1000 one, to show whether it grows with the height) with /usr/bin/time -v;
- times `miruka -?` against `djpeg -?` (start-up).

Both viewers given (--old, --new) are measured, so any two builds can be compared. The viewer
runs headless: MIRUKA_DISPLAY=none, -i0, the screen file in a temporary folder, standard output
to /dev/null. Python 3 standard library only.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# name: (width, height, cjpeg arguments)
PICTURES = {
    "tall": (1120, 6000, ["-quality", "90", "-sample", "2x2"]),
    "mid": (1280, 1100, ["-quality", "90", "-sample", "2x2"]),
    "big": (4000, 3000, ["-quality", "90", "-sample", "2x2"]),
    "huge": (8000, 8000, ["-quality", "90", "-sample", "2x2"]),
    "wide": (8000, 1000, ["-quality", "90", "-sample", "2x2"]),
}

DJPEG_COLORS = ["-colors", "16", "-dither", "fs", "-bmp"]
DJPEG_PLAIN = ["-bmp"]

# (label, picture, viewer options, djpeg options, target ratio or None)
COMPARISONS = [
    ("default vs djpeg -colors 16 -dither fs", "tall", [], DJPEG_COLORS, 0.6),
    ("default vs djpeg -bmp", "tall", [], DJPEG_PLAIN, 1.5),
    ("-m8 vs djpeg -scale 1/8", "tall", ["-m8"], ["-scale", "1/8", "-bmp"], 1.2),
    ("-m2 vs djpeg -scale 1/2 -colors 16 -dither fs", "tall", ["-m2"],
     ["-scale", "1/2"] + DJPEG_COLORS, 0.6),
    ("-m1 vs djpeg -grayscale -colors 16 -dither fs", "tall", ["-m1"],
     ["-grayscale"] + DJPEG_COLORS, 0.6),
    ("default vs djpeg -colors 16 -dither fs", "mid", [], DJPEG_COLORS, None),
    ("default vs djpeg -bmp", "mid", [], DJPEG_PLAIN, None),
    ("default vs djpeg -colors 16 -dither fs", "big", [], DJPEG_COLORS, None),
    ("default vs djpeg -bmp", "big", [], DJPEG_PLAIN, None),
]


def die(message):
    print(f"compare.py: {message}", file=sys.stderr)
    sys.exit(2)


def need(tool):
    if shutil.which(tool) is None:
        die(f"{tool} not found")


def make_pictures(work, names):
    """Builds the generator and the JPEG files, reusing files made by the same generator."""
    source = HERE / "make_photo.c"
    digest = hashlib.sha256(source.read_bytes()).hexdigest()[:16]
    folder = work / f"pictures-{digest}"
    folder.mkdir(parents=True, exist_ok=True)
    generator = folder / "make_photo"
    if not generator.exists():
        compiler = os.environ.get("CC", "cc")
        subprocess.run([compiler, "-O2", "-o", str(generator), str(source), "-lm"], check=True)
    files = {}
    for name in names:
        width, height, cjpeg_args = PICTURES[name]
        target = folder / f"{name}-{width}x{height}.jpg"
        if not target.exists():
            print(f"making {target.name}", file=sys.stderr)
            partial = target.with_suffix(".part")
            with open(partial, "wb") as out:
                photo = subprocess.Popen([str(generator), str(width), str(height)],
                                         stdout=subprocess.PIPE)
                subprocess.run(["cjpeg"] + cjpeg_args, stdin=photo.stdout, stdout=out,
                               check=True)
                photo.stdout.close()
                if photo.wait() != 0:
                    die("make_photo failed")
            partial.rename(target)
        files[name] = target
    return files


def viewer_env(screen_folder):
    env = dict(os.environ)
    env["MIRUKA_DISPLAY"] = "none"
    env["MIRUKA_SCREEN"] = str(screen_folder / "screen.png")
    env["LANG"] = "C"
    return env


def hyperfine(commands, names, json_path, args, env, ignore_failure=False):
    """Runs the commands paired in one hyperfine invocation; the medians in seconds by name."""
    command = ["hyperfine", "--shell=none", "--style", "basic", "--warmup", str(args.warmup),
               "--runs", str(args.runs), "--export-json", str(json_path)]
    if ignore_failure:
        command.append("--ignore-failure")
    for name, text in zip(names, commands):
        command += ["--command-name", name, text]
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        die("hyperfine failed")
    if args.verbose:
        sys.stderr.write(result.stdout)
    data = json.loads(json_path.read_text())
    return {entry["command"]: entry["median"] for entry in data["results"]}


def quote(path):
    text = str(path)
    if any(c.isspace() for c in text):
        die(f"paths with blanks are not supported by --shell=none: {text}")
    return text


def time_comparisons(viewers, files, args, env, pin, work):
    """Ratios viewer / djpeg for each comparison; one hyperfine run per (picture, mode)."""
    prefix = "taskset -c 0,1 " if pin else ""
    tag = "2cores" if pin else "all"
    groups = {}
    for label, picture, options, djpeg, target in COMPARISONS:
        groups.setdefault((picture, tuple(options)), []).append((label, djpeg, target))
    rows = []
    for (picture, options), members in groups.items():
        jpeg = quote(files[picture])
        names, commands = [], []
        for label, djpeg, _ in members:
            names.append("djpeg " + " ".join(djpeg))
            commands.append(prefix + "djpeg " + " ".join(djpeg) + " " + jpeg)
        for viewer_name, binary in viewers:
            names.append(viewer_name)
            commands.append(prefix + quote(binary) + " -i0 " +
                            " ".join(list(options)) + (" " if options else "") + jpeg)
        slug = f"{tag}-{picture}-{''.join(options).replace('-', '') or 'm0'}"
        medians = hyperfine(commands, names, work / f"hyperfine-{slug}.json", args, env)
        for label, djpeg, target in members:
            reference = medians["djpeg " + " ".join(djpeg)]
            ratios = {name: medians[name] / reference for name, _ in viewers}
            rows.append((picture, label, target, ratios))
    return rows


def time_startup(viewers, args, env, pin, work):
    prefix = "taskset -c 0,1 " if pin else ""
    tag = "2cores" if pin else "all"
    names = ["djpeg -?"] + [name for name, _ in viewers]
    commands = [prefix + "djpeg -?"] + [prefix + quote(binary) + " -?" for _, binary in viewers]
    medians = hyperfine(commands, names, work / f"hyperfine-{tag}-startup.json", args, env,
                        ignore_failure=True)
    reference = medians["djpeg -?"]
    return {name: medians[name] / reference for name, _ in viewers}, medians


def instructions(command, env, work, name):
    """Instructions (Ir) of one run under callgrind."""
    out = work / f"callgrind-{name}.out"
    result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] +
                            command, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    if match is None:
        sys.stderr.write(result.stderr)
        die("callgrind gave no instruction count")
    return int(match.group(1)), out


def peak_rss_kib(command, env):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    match = re.search(r"Maximum resident set size \(kbytes\):\s*(\d+)", result.stderr)
    if match is None:
        sys.stderr.write(result.stderr)
        die("/usr/bin/time -v gave no peak RSS")
    return int(match.group(1))


def top_functions(out, count):
    if shutil.which("callgrind_annotate") is None:
        return ""
    result = subprocess.run(["callgrind_annotate", "--inclusive=no", str(out)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = [line for line in result.stdout.splitlines() if re.match(r"^\s*[\d,]+ \(", line)]
    return "\n".join(lines[1:count + 1])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--new", required=True, help="the viewer under test")
    parser.add_argument("--old", help="a second viewer to measure beside it (e.g. a baseline)")
    parser.add_argument("--cores", default="all",
                        help="all, 2 or all,2: time on all cores and/or held to cores 0,1")
    parser.add_argument("--runs", type=int, default=15, help="timed runs per command")
    parser.add_argument("--warmup", type=int, default=3, help="warm-up runs per command")
    parser.add_argument("--work", default="/tmp/miruka-bench",
                        help="folder for the pictures (kept and reused) and the JSON results")
    parser.add_argument("--skip", default="",
                        help="comma list of parts to leave out: time,callgrind,rss,startup")
    parser.add_argument("--profile", type=int, default=0, metavar="N",
                        help="print the N functions with the most instructions of each viewer")
    parser.add_argument("--markdown", action="store_true", help="print the tables as Markdown")
    parser.add_argument("--verbose", action="store_true", help="show hyperfine's own output")
    args = parser.parse_args()

    skip = {part for part in args.skip.split(",") if part}
    core_sets = [c.strip() for c in args.cores.split(",") if c.strip()]
    if not core_sets or any(c not in ("all", "2") for c in core_sets):
        die("--cores takes all, 2 or all,2")
    for tool in ("cjpeg", "djpeg", "hyperfine"):
        need(tool)
    if "2" in core_sets:
        need("taskset")
    if "callgrind" not in skip:
        need("valgrind")
    if "rss" not in skip and not os.access("/usr/bin/time", os.X_OK):
        die("/usr/bin/time not found (apt-get install time)")

    viewers = []
    if args.old:
        viewers.append(("old", Path(args.old).resolve()))
    viewers.append(("new", Path(args.new).resolve()))
    for _, binary in viewers:
        if not os.access(binary, os.X_OK):
            die(f"{binary} is not an executable")

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    needed = set()
    if "time" not in skip:
        needed |= {picture for _, picture, _, _, _ in COMPARISONS}
    if "callgrind" not in skip:
        needed.add("mid")
    if "rss" not in skip:
        needed |= {"huge", "wide"}
    files = make_pictures(work, sorted(needed))

    screens = Path(tempfile.mkdtemp(prefix="miruka-bench-screen-"))
    env = viewer_env(screens)
    md = args.markdown
    nproc = os.cpu_count()
    print(f"machine: {nproc} processors; viewers: " +
          ", ".join(f"{name} = {binary}" for name, binary in viewers))
    names = [name for name, _ in viewers]
    try:
        if "time" not in skip:
            for cores in core_sets:
                pin = cores == "2"
                rows = time_comparisons(viewers, files, args, env, pin, work)
                title = "held to 2 cores (taskset -c 0,1)" if pin else f"all {nproc} cores"
                print(f"\nmedian time ratio viewer / djpeg, {title}:")
                if md:
                    print("| picture | comparison | target | " + " | ".join(names) + " |")
                    print("|---|---|---|" + "---|" * len(names))
                for picture, label, target, ratios in rows:
                    width, height, _ = PICTURES[picture]
                    size = f"{width}x{height}"
                    goal = f"<= {target}" if target else ""
                    cells = [f"{ratios[name]:.2f}" for name in names]
                    if md:
                        print(f"| {size} | {label} | {goal} | " + " | ".join(cells) + " |")
                    else:
                        print(f"  {size:>9}  {label:<48} {goal:>7}  " +
                              "  ".join(f"{n} {c}" for n, c in zip(names, cells)))
        if "startup" not in skip:
            for cores in core_sets:
                pin = cores == "2"
                ratios, medians = time_startup(viewers, args, env, pin, work)
                where = " (2 cores)" if pin else ""
                print(f"\nstart-up, miruka -? / djpeg -?{where} (djpeg -? "
                      f"{medians['djpeg -?'] * 1000:.2f} ms): " +
                      "  ".join(f"{name} {ratios[name]:.2f}" for name in names))
        if "callgrind" not in skip:
            print(f"\ninstructions (callgrind), default run of {files['mid'].name}:")
            reference, _ = instructions(["djpeg"] + DJPEG_COLORS + [str(files["mid"])], env,
                                        work, "djpeg")
            counts = {}
            for name, binary in viewers:
                # One run first so the screen file exists, as in the timed runs.
                subprocess.run([str(binary), "-i0", str(files["mid"])], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                counts[name], out = instructions([str(binary), "-i0", str(files["mid"])], env,
                                                 work, name)
                print(f"  {name}: {counts[name] / 1e6:.1f} M (target <= 150 M)")
                if args.profile:
                    print(top_functions(out, args.profile))
            print(f"  djpeg -colors 16 -dither fs -bmp: {reference / 1e6:.1f} M")
        if "rss" not in skip:
            print("\npeak resident set size (/usr/bin/time -v), default run:")
            for picture in ("huge", "wide"):
                width, height, _ = PICTURES[picture]
                cells = []
                for name, binary in viewers:
                    kib = peak_rss_kib([str(binary), "-i0", str(files[picture])], env)
                    cells.append(f"{name} {kib / 1024:.1f} MiB")
                goal = "  (target <= 8 MiB)" if picture == "huge" else ""
                print(f"  {width}x{height}: " + "  ".join(cells) + goal)
    finally:
        shutil.rmtree(screens, ignore_errors=True)
    print(f"\nhyperfine JSON and callgrind output in {work}")


if __name__ == "__main__":
    main()
