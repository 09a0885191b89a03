#!/usr/bin/env bash
# What the viewer's first window of a large picture read whole costs: rasterwin reading
# a 640 x 480 window of a 6000 x 4500 picture through the reader library, a fresh process
# each run (its start and the BMP it writes included), against ImageMagick's convert and
# ffmpeg cutting the same window. Pictures: a 24-bit BMP like the overviews the suite
# writes, an 8-bit RLE8 BMP, a run-length TGA and a ByteRun1 ILBM, all written by other
# programs from one picture. Results go to bench/results/legacy.md.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_DEPS:-}" ] || scripts/install-deps.sh --bench
# BIN: the programs of another build, used as they are.
[ "${BIN:-}" ] || scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/ovbench-legacy.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=${BIN:-build/bin}
mkdir -p bench/results
# A picture with detail everywhere, so no encoding gets it for free.
convert -size 6000x4500 plasma:fractal -seed 7 "$work/source.ppm" 2>/dev/null ||
  convert -size 6000x4500 gradient:red-blue "$work/source.ppm"
convert "$work/source.ppm" BMP3:"$work/overview.bmp"
convert "$work/source.ppm" -colors 200 -compress RLE BMP3:"$work/rle8.bmp"
convert "$work/source.ppm" -compress RLE TGA:"$work/picture.tga"
ppmtoilbm -compress "$work/source.ppm" >"$work/picture.iff" 2>/dev/null

commands=()
for picture in overview.bmp rle8.bmp picture.tga picture.iff; do
  commands+=(--command-name "rasterwin $picture"
             "$bin/rasterwin $work/$picture 0 0 640 480 $work/w.bmp")
  if [ "$picture" != picture.iff ]; then
    commands+=(--command-name "convert $picture"
               "convert $work/$picture -crop 640x480+0+0 +repage BMP3:$work/c.bmp")
  fi
  commands+=(--command-name "ffmpeg $picture"
             "ffmpeg -v error -y -nostdin -i $work/$picture -vf crop=640:480:0:0 -frames:v 1 $work/f.bmp")
done
hyperfine -N --warmup 1 --runs 10 --export-markdown bench/results/legacy.md "${commands[@]}"
cat bench/results/legacy.md
