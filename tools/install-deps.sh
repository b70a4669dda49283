#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and showing the
# viewer (--for build, the default) or for that and the test suite too
# (--for test).
set -euo pipefail

usage() { echo "usage: $0 [--for build|test]" >&2; exit 2; }
purpose=build
case $# in
  0) ;;
  2) [ "$1" = --for ] || usage; purpose=$2 ;;
  *) usage ;;
esac

# The compiler and libraries of the build (TurboJPEG for the lossless
# transform of the EXIF orientation); cjpeg for the sample picture; SDL2 and
# libchafa for the window and the terminal view.
packages=(cmake g++ make pkg-config libpng-dev libdeflate-dev libjpeg-dev libturbojpeg0-dev libhwy-dev
          libjpeg-turbo-progs libsdl2-dev libchafa-dev)
case $purpose in
  build) ;;
  # GoogleTest and Google Benchmark; Xvfb, tmux and the X tools of the
  # presenter tests; groff for the manual page's; ImageMagick for the
  # pictures' comparisons; dpkg-dev and desktop-file-utils for the package's;
  # Python 3 for the architecture page's check and the terminal tests; gio and
  # the MIME database to open a picture through the desktop entry; clang and
  # its libFuzzer runtime (with the sanitizers') for the fuzz smoke.
  test) packages+=(libgtest-dev libbenchmark-dev xvfb xauth tmux groff-base imagemagick x11-utils
                   dpkg-dev desktop-file-utils python3 libglib2.0-bin shared-mime-info
                   clang libclang-rt-14-dev) ;;
  *) usage ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
