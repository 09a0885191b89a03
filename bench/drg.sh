#!/usr/bin/env bash
# The DRG overview benchmark. Writes a DRG-like GeoTIFF with GDAL: 11000 x 13400 pixels,
# 8-bit palette, LZW, one row to a strip, NAD27 / UTM zone 18N (the chart's picture comes
# from mkchart, turned into a GeoTIFF by gdal_translate), then times side by side with
# hyperfine:
#   ovbatch        the overview as ovdrg32 builds it (57 strips of 17920 x 240 through ReadTIF)
#   ovbatch-ovdrg  the same as ovdrg builds it (strips as wide as the chart)
#   decode_tif     the same strips read through ReadTIF and dropped (the reader's share)
#   libtiff-once   libtiff alone decoding every strip once, on one thread (decode_tif --plain)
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
mkdir -p bench/results
# The picture: where the samples are, a real scanned DRG (13-colour palette, the texture
# of a scan) repeated 8 x 7 times; else a synthetic chart from mkchart.
drg=../shared/samples/generated/drg/o39075g2_drgstyle_lzw.tif
if [ -f "$drg" ]; then
  tiles=()
  for ((j = 0; j < 7; j++)); do
    for ((i = 0; i < 8; i++)); do
      ulx=$((i * 1439)); uly=$((-j * 2077))
      gdal_translate -q -of VRT -a_srs EPSG:26718 \
        -a_ullr "$ulx" "$uly" "$((ulx + 1439))" "$((uly - 2077))" "$drg" "$work/t$i-$j.vrt"
      tiles+=("$work/t$i-$j.vrt")
    done
  done
  gdalbuildvrt -q "$work/mosaic.vrt" "${tiles[@]}"
  source="$work/mosaic.vrt"
  what="the sample DRG o39075g2 repeated 8 x 7 times"
else
  $bin/mkchart --kap --width 11000 --height 13400 --name BENCHDRG --seed 5 "$work" >/dev/null
  source="$work/BENCHDRG.KAP"
  what="a synthetic chart from mkchart"
fi
gdal_translate -q -of GTiff -srcwin 0 0 11000 13400 -co COMPRESS=LZW -co BLOCKYSIZE=1 \
  -a_srs EPSG:26718 -a_ullr 477814.55 4414468.35 504636.95 4381792.79 \
  -mo TIFFTAG_IMAGEDESCRIPTION="Benchmark DRG" "$source" "$work/bench.tif"
echo "benchmark chart: 11000 x 13400, $what, $(stat -c %s "$work/bench.tif") bytes" \
  | tee bench/results/drg-chart.txt
chart="$work/bench.tif"
info=$(gdalinfo "$chart")
grep -q "Size is 11000, 13400" <<<"$info" || { echo "GDAL did not write the chart"; exit 1; }
grep -q "Block=11000x1 " <<<"$info" || { echo "the chart is not in one-row strips"; exit 1; }
grep -q "Palette" <<<"$info" || { echo "the chart has no palette"; exit 1; }

commands=(
  --command-name ovbatch "$bin/ovbatch $chart,$work/overview.bmp"
  --command-name ovbatch-ovdrg "$bin/ovbatch --drg-build ovdrg $chart,$work/overview-wide.bmp"
)
commands+=(
  --command-name decode_tif "$bin/decode_tif $chart 17920 240"
  --command-name libtiff-once "$bin/decode_tif --plain $chart"
  --command-name gdal-average "gdal_translate -q -of BMP -outsize 0 640 -r average $chart $work/gdal.bmp"
  --command-name vipsthumbnail "vipsthumbnail $chart -s 640 -o $work/vips.v"
)
hyperfine -N --warmup 2 --runs 12 --export-markdown bench/results/drg.md "${commands[@]}"

/usr/bin/time -v $bin/ovbatch "$chart,$work/overview.bmp" 2> "$work/time.txt" || true
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
echo "ovbatch peak memory on the 11000 x 13400 DRG chart: $((peak / 1024)) MiB ($peak KiB)" \
  | tee bench/results/drg-memory.txt
cat bench/results/drg.md
