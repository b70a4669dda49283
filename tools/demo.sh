#!/usr/bin/env bash
# Builds the viewer (installing what is missing), makes a sample picture and
# shows it on the emulated FM-R screen. ESC at the key wait keeps the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
build/make_sample | cjpeg -quality 85 -sample 2x2 > build/sample.jpg
export MIRUKA_SCREEN=${MIRUKA_SCREEN:-$PWD/build/screen.png}
printf '\033' | build/miruka -i2 build/sample.jpg | iconv -f CP932 -t UTF-8
echo "The FM-R screen is kept in $MIRUKA_SCREEN"
