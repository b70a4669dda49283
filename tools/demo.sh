#!/usr/bin/env bash
# Builds the viewer and the sample maker (installing what is missing), makes
# the project's sample picture and shows it: in a window or in this terminal
# when it can, and in every case on the emulated FM-R screen kept in the
# screen file. The test suite is built by tools/test.sh, not here.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --for build
log=build/demo-build.log
mkdir -p build
echo "Building build/miruka ..."
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRUKA_TESTS=OFF &&
       cmake --build build -j "$(nproc)" --target miruka make_sample; } >"$log" 2>&1; then
  cat "$log"
  echo "The build failed (the log above is in $log)." >&2
  exit 1
fi
build/make_sample | cjpeg -quality 85 -sample 2x2 > build/sample.jpg
export MIRUKA_SCREEN=${MIRUKA_SCREEN:-$PWD/build/screen.png}
if [ -t 0 ] && [ -t 1 ]; then
  echo "At the bell, ESC keeps the picture and any other key clears it."
  build/miruka -i2 build/sample.jpg
else
  # No one to press a key: ESC comes from the pipe and keeps the picture.
  printf '\033' | build/miruka -i2 build/sample.jpg
fi
echo
echo "The viewer is build/miruka (install: cmake --install build --prefix ~/.local)."
echo "The FM-R screen is kept in $MIRUKA_SCREEN"
