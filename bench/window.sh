#!/usr/bin/env bash
# What one scroll step of the viewer costs on a large chart: rasterwin reading one
# 640 x 480 window through the reader library, each run a fresh process (its start and
# the BMP it writes included), at the chart's corner, in its middle and at its far end.
# Charts: a 10000 x 10000 KAP from mkchart, and the same picture as a GeoTIFF in one-row
# LZW strips and in 256 x 256 LZW tiles (written by GDAL). Results go to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_DEPS:-}" ] || scripts/install-deps.sh --bench
scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/ovbench-window.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=build/bin
mkdir -p bench/results
$bin/mkchart --kap --width 10000 --height 10000 --name SCROLL --seed 7 "$work" >/dev/null
gdal_translate -q -co COMPRESS=LZW -co BLOCKYSIZE=1 "$work/SCROLL.KAP" "$work/strips.tif"
gdal_translate -q -co COMPRESS=LZW -co TILED=YES "$work/SCROLL.KAP" "$work/tiles.tif"

commands=()
for chart in SCROLL.KAP strips.tif tiles.tif; do
  for at in "0 0" "4800 5040" "9360 9520"; do
    commands+=(--command-name "$chart at ${at/ /,}" "$bin/rasterwin $work/$chart $at 640 480 $work/w.bmp")
  done
done
hyperfine -N --warmup 2 --runs 20 --export-markdown bench/results/window.md "${commands[@]}"
cat bench/results/window.md
