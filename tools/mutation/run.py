#!/usr/bin/env python3
"""The mutation check: plants each fault of faults.py in turn, builds, runs
the tests and tells which tests caught it.

    tools/mutation/run.py [--only NAME ...] [--jobs N] [--labels unit,blackbox]
                          [--build-dir build-mutation] [--test-timeout S]
                          [--fault-deadline S] [--list]

For each fault: the old text must occur exactly once in its file (else the
fault is STALE: the code moved on, the fault needs rewriting, the check goes
on); the file is changed, the viewer and the test binaries are built
incrementally in the build folder (Release), the tests of the labels run
with a timeout per test and a deadline for the whole fault (a hung viewer or
test is killed with everything the run started), and the file is restored,
always, also on Ctrl-C or a failure of the check itself. A fault is caught
when a test fails, times out or hangs, or when the tree does not build.

Prints a table (fault, caught / missed / stale, the tests that caught it)
and exits 0 when every fault that is not stale was caught, 1 otherwise, 2
when the unmutated tree does not build or fails a test.
"""

import argparse
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from faults import FAULTS  # noqa: E402

REPO = pathlib.Path(__file__).resolve().parents[2]
# The targets the tests of each label run; the viewer itself is built for
# every run (the presenter tests draw the project's sample with make_sample).
LABEL_TARGETS = {"unit": ["miruka_unit_tests"], "blackbox": ["miruka_blackbox_tests"],
                 "present": ["miruka_present_tests", "make_sample"]}
STARTED = re.compile(r"^\s*Start\s+\d+: (\S+)\s*$")
FINISHED = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(.*?)\s+[\d.]+ sec\s*$")
NAMES_SHOWN = 6


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="run only this fault (repeatable; a comma-separated list also)")
    parser.add_argument("--jobs", type=int, default=8, help="build and test jobs (default 8)")
    parser.add_argument("--labels", default="unit,blackbox",
                        help="ctest labels to run, comma-separated (default unit,blackbox)")
    parser.add_argument("--build-dir", default="build-mutation",
                        help="build folder, relative to the repository (default build-mutation)")
    parser.add_argument("--test-timeout", type=int, default=60,
                        help="seconds one test may take (default 60)")
    parser.add_argument("--fault-deadline", type=int, default=600,
                        help="seconds the tests of one fault may take in all (default 600)")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    return parser.parse_args()


def chosen_faults(only):
    names = [n for item in only for n in item.split(",") if n]
    if not names:
        return FAULTS
    known = {f.name for f in FAULTS}
    unknown = [n for n in names if n not in known]
    if unknown:
        sys.exit("unknown fault(s): %s (see --list)" % ", ".join(unknown))
    return [f for f in FAULTS if f.name in names]


def kill_session(process, build_dir):
    """Ends what one step started: its process group, then any process left
    running from the build folder's binaries (a viewer a killed test forked)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    build = str(build_dir.resolve()) + os.sep
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            executable = os.readlink(entry / "exe")
        except OSError:
            continue
        if executable.startswith(build):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except ProcessLookupError:
                pass
    process.wait()


def run_step(command, build_dir, deadline, on_line=None):
    """Runs command in a session of its own; returns (exit status or None when
    the deadline passed, the output lines)."""
    process = subprocess.Popen(command, cwd=REPO, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    output = []
    end = time.monotonic() + deadline
    pending = b""
    try:
        descriptor = process.stdout.fileno()
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None, output
            ready, _, _ = select.select([descriptor], [], [], min(left, 1.0))
            if not ready:
                continue
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace")
                output.append(text)
                if on_line:
                    on_line(text)
        return process.wait(), output
    finally:
        kill_session(process, build_dir)
        process.stdout.close()


def configure(build_dir, test_timeout):
    status, output = run_step(
        ["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
         "-DMIRUKA_TEST_TIMEOUT=%d" % test_timeout], build_dir, 600)
    if status != 0:
        print("\n".join(output[-30:]))
        sys.exit("mutation check: the build folder could not be configured")


def labels_of(args):
    labels = [l for l in args.labels.split(",") if l]
    unknown = [l for l in labels if l not in LABEL_TARGETS]
    if unknown or not labels:
        sys.exit("unknown label(s): %s (known: %s)" % (", ".join(unknown) or "none given",
                                                       ", ".join(LABEL_TARGETS)))
    return labels


def build(build_dir, args):
    targets = ["miruka"] + [t for l in labels_of(args) for t in LABEL_TARGETS[l]]
    command = ["cmake", "--build", str(build_dir), "-j", str(args.jobs), "--target"] + targets
    status, output = run_step(command, build_dir, 1800)
    return status == 0, output


def run_tests(build_dir, args):
    """The tests that failed, timed out or were still running at the
    deadline (marked "(hung)")."""
    running = {}
    failed = []

    def follow(line):
        started = STARTED.match(line)
        if started:
            running[started.group(1)] = True
            return
        finished = FINISHED.match(line)
        if finished:
            running.pop(finished.group(1), None)
            if "Passed" not in finished.group(2):
                failed.append(finished.group(1))

    labels = "|".join("^%s$" % l for l in labels_of(args))
    command = ["ctest", "--test-dir", str(build_dir), "-j", str(args.jobs), "-L", labels,
               "--timeout", str(args.test_timeout), "--no-tests=error"]
    status, output = run_step(command, build_dir, args.fault_deadline, follow)
    if status is None:
        failed += ["%s (hung)" % name for name in running]
        if not failed:
            failed.append("(the tests' deadline passed)")
    elif status != 0 and not failed:
        failed.append("(ctest failed: %s)" % " ".join(output[-3:]))
    return failed


def plant_and_test(fault, build_dir, args):
    """(status, catchers) of one fault; the file is restored on every way out."""
    path = REPO / fault.file
    original = path.read_text(encoding="utf-8")
    if original.count(fault.old) != 1:
        return "stale", ["old text found %d times" % original.count(fault.old)]
    try:
        path.write_text(original.replace(fault.old, fault.new), encoding="utf-8")
        built, output = build(build_dir, args)
        if not built:
            errors = [l for l in output if "error" in l][:2]
            return "caught", ["(does not build)"] + errors
        failed = run_tests(build_dir, args)
        return ("caught" if failed else "missed"), failed
    finally:
        path.write_text(original, encoding="utf-8")


def print_table(results):
    width = max(len(f.name) for f, _, _ in results)
    print()
    print("%-*s  %-6s  %5s  %s" % (width, "fault", "result", "tests", "caught by"))
    for fault, status, catchers in results:
        shown = ", ".join(catchers[:NAMES_SHOWN])
        if len(catchers) > NAMES_SHOWN:
            shown += ", ... (%d more)" % (len(catchers) - NAMES_SHOWN)
        count = len(catchers) if status == "caught" else 0
        print("%-*s  %-6s  %5d  %s" % (width, fault.name, status, count, shown))
    totals = {s: sum(1 for _, r, _ in results if r == s) for s in ("caught", "missed", "stale")}
    print("\n%d faults: %d caught, %d missed, %d stale" %
          (len(results), totals["caught"], totals["missed"], totals["stale"]))
    for fault, status, _ in results:
        if status != "caught":
            print("  %s %s: %s (%s)" % (status, fault.name, fault.description, fault.file))
    return totals


def main():
    args = parse_arguments()
    faults = chosen_faults(args.only)
    if args.list:
        for fault in faults:
            print("%-28s %-42s %s" % (fault.name, fault.file, fault.description))
        return 0
    labels_of(args)
    build_dir = REPO / args.build_dir
    configure(build_dir, args.test_timeout)
    built, output = build(build_dir, args)
    if not built:
        print("\n".join(output[-30:]))
        print("mutation check: the unmutated tree does not build")
        return 2
    failing = run_tests(build_dir, args)
    if failing:
        print("mutation check: the unmutated tree fails: %s" % ", ".join(failing))
        return 2
    results = []
    for number, fault in enumerate(faults, 1):
        started = time.monotonic()
        status, catchers = plant_and_test(fault, build_dir, args)
        print("[%d/%d] %s: %s, %d test(s), %.0f s" % (number, len(faults), fault.name, status,
              len(catchers) if status == "caught" else 0, time.monotonic() - started),
              flush=True)
        results.append((fault, status, catchers))
    totals = print_table(results)
    return 1 if totals["missed"] else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit("mutation check: interrupted; the planted file was restored")
