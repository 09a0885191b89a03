#!/usr/bin/env bash
# Builds the suite, makes a sample tiled chart, a sample BSB chart and a sample DRG chart
# (the BSB chart's picture as a georeferenced GeoTIFF, written with GDAL) and builds their
# overviews without a display: the charts land in out/sample, the overviews in
# out/SAMPLE01.rle, out/SAMPLE02.rle and out/SAMPLE03.rle (BMP files).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
rm -rf out/sample
build/bin/mkchart --name SAMPLE01 --cols 12 --rows 8 out/sample
build/bin/mkchart --kap --name SAMPLE02 --width 9000 --height 6000 --seed 2 out/sample
gdal_translate -q -of GTiff -co COMPRESS=LZW -co BLOCKYSIZE=1 -a_srs EPSG:26718 \
  -a_ullr 477814.55 4414468.35 499760.15 4399837.75 \
  -mo TIFFTAG_IMAGEDESCRIPTION="Sample DRG chart" out/sample/SAMPLE02.KAP out/sample/SAMPLE03.tif
build/bin/ovbatch -j 2 -o out out/sample/charthdr/SAMPLE01.HDR out/sample/SAMPLE02.KAP \
  out/sample/SAMPLE03.tif
echo "overviews: $(pwd)/out/SAMPLE01.rle $(pwd)/out/SAMPLE02.rle $(pwd)/out/SAMPLE03.rle"
echo "to open them in the generator windows:"
echo "  build/bin/ovtile32 out/sample/charthdr/SAMPLE01.HDR,out/SAMPLE01.bmp"
echo "  build/bin/ovbsb32 out/sample/SAMPLE02.KAP"
echo "  build/bin/ovdrg32 out/sample/SAMPLE03.tif,out/SAMPLE03.bmp"
echo "and to look at a chart window by window:"
echo "  build/bin/ovshow out/sample/SAMPLE02.KAP"
