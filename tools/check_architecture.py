#!/usr/bin/env python3
"""Checks that ARCHITECTURE.md names only what exists.

    tools/check_architecture.py [REPO]

From ARCHITECTURE.md (REPO defaults to the folder above tools/) it takes:

- every file path in backticks, in parentheses or in a code block that
  starts with a top folder (src/, tools/, tests/, bench/, fuzz/, docs/) or
  with a stage folder (common/, platform/, ... , read under src/). It must
  exist as a file or a folder; a path without an extension may name a
  file's stem (platform/os/files for files.h and files.cpp);
- every name in backticks that reads as one (`Name`, `Name(...)`,
  `Record::member`). Each part must occur as an identifier in the code,
  comments left out, of src/, tests/support/, fuzz/ or CMakeLists.txt;
- every name placed in a file: a backticked name followed by a path in
  parentheses (`StoreRgb2x2(...)` (decode/store.cpp)), or a code-block line
  of a name and a path. The name must be defined (a function body, or a
  struct, class or enum) in that file or its header / source twin, or
  anywhere under that folder.

Prints each name or path that fails, with its line, and exits 1; exits 0
when everything named exists.
"""

import pathlib
import re
import sys

TOP_FOLDERS = ("src", "tools", "tests", "bench", "fuzz", "docs")
STAGES = ("common", "platform", "stream", "decode", "palette", "display", "driver")
SOURCE_SUFFIXES = (".h", ".cpp")
PATH_PATTERN = re.compile(
    r"(?<![\w./-])((?:%s)/[\w./-]*)" % "|".join(TOP_FOLDERS + STAGES))
NAME_PATTERN = re.compile(r"([A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)(\(.*\))?")
PLACED_NAME = re.compile(r"`([A-Za-z_]\w*)(?:\([^`]*\))?`\s*\(([\w./]+)\)")
CODE_LINE_PLACE = re.compile(r"^[\s\W]*([A-Za-z_]\w*)\s{2,}([\w./]+)")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")


def strip_cpp_comments(text):
    """The text with comments and string literals blanked."""
    return re.sub(
        r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
        " ", text, flags=re.S)


def strip_cmake_comments(text):
    return re.sub(r"#[^\n]*", " ", text)


def code_of(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    if path.suffix in SOURCE_SUFFIXES:
        return strip_cpp_comments(text)
    return strip_cmake_comments(text)


def project_identifiers(repo):
    names = set()
    files = [repo / "CMakeLists.txt"]
    for folder in ("src", "tests/support", "fuzz"):
        files += [p for p in (repo / folder).rglob("*") if p.suffix in SOURCE_SUFFIXES]
    for path in files:
        names.update(IDENTIFIER.findall(code_of(path)))
    return names


def resolve(repo, written):
    """The file or folder a written path names, or None."""
    path = written.rstrip("/.")
    first = path.split("/", 1)[0]
    base = repo if first in TOP_FOLDERS else repo / "src"
    candidate = base / path
    if candidate.exists():
        return candidate
    if not candidate.suffix:
        twins = sorted(candidate.parent.glob(candidate.name + ".*"))
        if twins:
            return twins[0]
    return None


def place_files(place):
    """The source files a place stands for: a folder's, or a file and its twin."""
    if place.is_dir():
        return [p for p in place.rglob("*") if p.suffix in SOURCE_SUFFIXES]
    twins = [place.with_suffix(s) for s in SOURCE_SUFFIXES]
    return [p for p in [place] + twins if p.exists()]


def defines(files, name):
    function_body = re.compile(
        r"\b%s\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>]+\s*)?\{" % name)
    type_definition = re.compile(r"\b(?:struct|class|enum(?:\s+class)?)\s+%s\b[^;]*\{" % name)
    for path in set(files):
        code = code_of(path)
        if function_body.search(code) or type_definition.search(code):
            return True
    return False


def spans(lines):
    """(line number, text, in a code block) for every line and every backtick
    span or parenthesised text of the prose lines."""
    in_code = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_code = not in_code
            continue
        yield number, line, in_code


def check(repo):
    document = repo / "ARCHITECTURE.md"
    lines = document.read_text(encoding="utf-8").splitlines()
    identifiers = project_identifiers(repo)
    problems = []

    def problem(number, text):
        problems.append("ARCHITECTURE.md:%d: %s" % (number, text))

    for number, line, in_code in spans(lines):
        ticked = re.findall(r"`([^`]+)`", line)
        bracketed = re.findall(r"\(([^()`]*)\)", line)
        for text in ([line] if in_code else ticked + bracketed):
            for written in PATH_PATTERN.findall(text):
                if resolve(repo, written) is None:
                    problem(number, "%s: no such file or folder" % written)
        if in_code:
            placed = CODE_LINE_PLACE.findall(line)
        else:
            placed = PLACED_NAME.findall(line)
            for text in ticked:
                match = NAME_PATTERN.fullmatch(text.strip())
                if not match:
                    continue
                missing = [p for p in match.group(1).split("::") if p not in identifiers]
                if missing:
                    problem(number, "`%s`: %s in no code of src/, tests/support/, fuzz/ or "
                            "CMakeLists.txt" % (text, ", ".join(missing)))
        for name, written in placed:
            if not PATH_PATTERN.fullmatch(written):
                continue
            place = resolve(repo, written)
            if place is not None and not defines(place_files(place), name):
                problem(number, "%s: not defined in %s" % (name, written))
    return problems


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1])
    problems = check(repo.resolve())
    if problems:
        print("ARCHITECTURE.md names what the tree does not have:")
        for line in problems:
            print("  " + line)
        print("Correct the page (or the code) so that each name and path exists where it says.")
        return 1
    print("ARCHITECTURE.md: every path and name it gives exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
