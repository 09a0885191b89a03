#!/usr/bin/env bash
# The BSB overview benchmark. Makes a 12000 x 9000 KAP chart with mkchart and times, side by
# side with hyperfine:
#   ovbatch       the overview, as ovbsb32 builds it (2560 x 1920 windows through ReadKAP)
#   decode_kap    those windows read through ReadKAP and dropped (the decoder's share)
#   gdal-average  gdal_translate -of BMP -outsize 640 0 -r average (a 640-wide overview)
#   gdal-decode   gdal_translate -of MEM (GDAL merely decoding the chart once)
# then the same on the largest real sample chart, and the peak memory of the ovbatch run.
# Results go to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${SKIP_DEPS:-}" ] || scripts/install-deps.sh --bench
scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/ovbench-bsb.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin=build/bin
$bin/mkchart --kap --width 12000 --height 9000 --name BENCHKAP --seed 3 "$work" >/dev/null
gdalinfo "$work/BENCHKAP.KAP" | grep -q "Size is 12000, 9000" || { echo "GDAL does not read the chart"; exit 1; }
mkdir -p bench/results

compare() {  # compare CHART RESULT-NAME
  hyperfine -N --warmup 2 --runs 10 --export-markdown "bench/results/$2.md" \
    --command-name ovbatch "$bin/ovbatch $1,$work/overview.bmp" \
    --command-name decode_kap "$bin/decode_kap $1" \
    --command-name gdal-average "gdal_translate -q -of BMP -outsize 640 0 -r average $1 $work/gdal.bmp" \
    --command-name gdal-decode "gdal_translate -q -of MEM $1 mem"
}
compare "$work/BENCHKAP.KAP" bsb
samples=../shared/samples/bsb
[ -f "$samples/NZ61401.KAP" ] && compare "$samples/NZ61401.KAP" bsb-NZ61401

/usr/bin/time -v $bin/ovbatch "$work/BENCHKAP.KAP,$work/overview.bmp" 2> "$work/time.txt" || true
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
echo "ovbatch peak memory on the 12000 x 9000 chart: $((peak / 1024)) MiB ($peak KiB)" \
  | tee bench/results/bsb-memory.txt
cat bench/results/bsb*.md
