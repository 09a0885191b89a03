#!/usr/bin/env bash
# The DRG overview benchmark. Writes a DRG-like GeoTIFF with GDAL: 11000 x 13400 pixels,
# 8-bit palette, LZW, one row to a strip, NAD27 / UTM zone 18N (the chart's picture comes
# from mkchart, turned into a GeoTIFF by gdal_translate), then times side by side with
# hyperfine:
#   ovbatch        the overview as ovdrg32 builds it (57 strips of 17920 x 240 through ReadTIF)
#   ovbatch-ovdrg  the same as ovdrg builds it (strips as wide as the chart)
#   decode_tif     the same strips read through ReadTIF and dropped (the reader's share)
#   tiffcp         libtiff decoding the whole file once, single-threaded (written to /dev/null)
#   gdal-average   gdal_translate -of BMP -outsize 0 640 -r average
#   vipsthumbnail  vipsthumbnail -s 640 (a 640-pixel thumbnail in libvips' own format)
# and the peak memory of the ovbatch run. Results go to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_DEPS:-}" ] || scripts/install-deps.sh --bench
scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/ovbench-drg.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=build/bin
$bin/mkchart --kap --width 11000 --height 13400 --name BENCHDRG --seed 5 "$work" >/dev/null
gdal_translate -q -of GTiff -co COMPRESS=LZW -co BLOCKYSIZE=1 -a_srs EPSG:26718 \
  -a_ullr 477814.55 4414468.35 504636.95 4381792.79 \
  -mo TIFFTAG_IMAGEDESCRIPTION="Benchmark DRG" "$work/BENCHDRG.KAP" "$work/bench.tif"
chart="$work/bench.tif"
gdalinfo "$chart" | grep -q "Size is 11000, 13400" || { echo "GDAL did not write the chart"; exit 1; }
gdalinfo "$chart" | grep -q "Block=11000x1" || { echo "the chart is not in one-row strips"; exit 1; }
mkdir -p bench/results

commands=(
  --command-name ovbatch "$bin/ovbatch $chart,$work/overview.bmp"
  --command-name ovbatch-ovdrg "$bin/ovbatch --drg-build ovdrg $chart,$work/overview-wide.bmp"
)
[ -x "$bin/decode_tif" ] && commands+=(--command-name decode_tif "$bin/decode_tif $chart 17920 240")
commands+=(
  --command-name tiffcp "tiffcp -c none $chart /dev/null"
  --command-name gdal-average "gdal_translate -q -of BMP -outsize 0 640 -r average $chart $work/gdal.bmp"
  --command-name vipsthumbnail "vipsthumbnail $chart -s 640 -o $work/vips.v"
)
hyperfine -N --warmup 1 --runs 8 --export-markdown bench/results/drg.md "${commands[@]}"

/usr/bin/time -v $bin/ovbatch "$chart,$work/overview.bmp" 2> "$work/time.txt" || true
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
echo "ovbatch peak memory on the 11000 x 13400 DRG chart: $((peak / 1024)) MiB ($peak KiB)" \
  | tee bench/results/drg-memory.txt
cat bench/results/drg.md
