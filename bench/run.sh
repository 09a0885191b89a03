#!/usr/bin/env bash
# The overview benchmark. Makes a 20 x 15 tile chart (12800 x 7200 pixels) and times, side
# by side with hyperfine:
#   decode   every tile read through ReadPCX and dropped (the yardstick)
#   ovbatch  the overview, as the generators build it
#   montage  ImageMagick shrinking the tiles into cells of the same size
#   vips     vipsthumbnail of the same chart stored as one PNG, to the overview's size
# then the peak memory of the ovbatch run. Results go to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_DEPS:-}" ] || scripts/install-deps.sh --bench
scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/ovbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=build/bin
$bin/mkchart --name BENCH_20 --cols 20 --rows 15 --seed 3 "$work" >/dev/null
tiles=("$work"/BENCH_20/BENCH_20.*)
echo "chart: ${#tiles[@]} tiles, $(du -sh "$work/BENCH_20" | cut -f1) of PCX"

# The overview's geometry: 21 windows across the view, cells of 30 x 23 pixels, a picture
# of 610 x 343. montage gets the same cells; vipsthumbnail the same picture size.
# montage takes the tiles row by row (ImageMagick's policy refuses @file lists).
ordered=""
for r in $(seq -w 1 15); do
  for c in A B C D E F G H I J K L M N O P Q R S T; do ordered+=" PCX:$work/BENCH_20/BENCH_20.$c$r"; done
done
# The one-PNG chart for vipsthumbnail: each tile made PNG, then joined by vips (ImageMagick's
# policy refuses a picture this large).
mkdir -p "$work/png"
pngs=""
for r in $(seq -w 1 15); do
  for c in A B C D E F G H I J K L M N O P Q R S T; do
    convert "PCX:$work/BENCH_20/BENCH_20.$c$r" "$work/png/$c$r.png"
    pngs+=" $work/png/$c$r.png"
  done
done
vips arrayjoin "${pngs# }" "$work/chart.png" --across 20
rm -rf "$work/png"

mkdir -p bench/results
hyperfine --warmup 2 --runs 10 --export-markdown bench/results/overview.md \
  --command-name decode "$bin/decode_tiles ${tiles[*]}" \
  --command-name ovbatch "$bin/ovbatch -o $work $work/charthdr/BENCH_20.HDR" \
  --command-name montage "montage $ordered -tile 20x15 -geometry '30x23!+0+0' $work/montage.bmp" \
  --command-name vips "vipsthumbnail $work/chart.png -s 610x343! -o $work/vips.png"

/usr/bin/time -v $bin/ovbatch -o "$work" "$work/charthdr/BENCH_20.HDR" 2> "$work/time.txt" || true
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
echo "ovbatch peak memory: $((peak / 1024)) MiB ($peak KiB)" | tee bench/results/memory.txt
cat bench/results/overview.md
