#!/usr/bin/env bash
# Builds the suite, makes a sample tiled chart and a sample BSB chart and builds their
# overviews without a display: the charts land in out/sample, the overviews in
# out/SAMPLE01.rle and out/SAMPLE02.rle (BMP files).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
rm -rf out/sample
build/bin/mkchart --name SAMPLE01 --cols 12 --rows 8 out/sample
build/bin/mkchart --kap --name SAMPLE02 --width 9000 --height 6000 --seed 2 out/sample
build/bin/ovbatch -j 2 -o out out/sample/charthdr/SAMPLE01.HDR out/sample/SAMPLE02.KAP
echo "overviews: $(pwd)/out/SAMPLE01.rle $(pwd)/out/SAMPLE02.rle"
echo "to open them in the generator windows:"
echo "  build/bin/ovtile32 out/sample/charthdr/SAMPLE01.HDR,out/SAMPLE01.bmp"
echo "  build/bin/ovbsb32 out/sample/SAMPLE02.KAP"
