#!/usr/bin/env bash
# Builds the suite, makes a sample tiled chart and builds its overview without a display:
# the chart lands in out/sample, its overview in out/SAMPLE01.rle (a BMP file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
rm -rf out/sample
build/bin/mkchart --name SAMPLE01 --cols 12 --rows 8 out/sample
build/bin/ovbatch -o out out/sample/charthdr/SAMPLE01.HDR
echo "overview: $(pwd)/out/SAMPLE01.rle"
echo "to open it in the generator window: build/bin/ovtile32 out/sample/charthdr/SAMPLE01.HDR,out/SAMPLE01.bmp"
