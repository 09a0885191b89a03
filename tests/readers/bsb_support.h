// SPDX-License-Identifier: MIT
// Helpers of the BSB reader's tests: GDAL as the reference decoder, ReadKAP through the
// C export, window comparisons and charts made with the KAP writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kap_writer.h"
#include "support.h"

namespace zarn_test {

// The paths of gdal_translate and gdalinfo, or empty when the build found none.
std::string GdalTranslateProgram();
std::string GdalInfoProgram();

struct SourceWindow {
  int x = 0, y = 0, w = 0, h = 0;
};

// GDAL's reading of a BSB chart as RGB (gdal_translate -of PNM -expand rgb): the whole
// chart, or only `window` of it (-srcwin); nullopt when GDAL refuses or fails.
std::optional<RgbImage> DecodeWithGdal(const std::string& path,
                                       const std::optional<SourceWindow>& window = std::nullopt);

// GDAL's width and height of a chart (gdalinfo), or nullopt when GDAL cannot open it.
std::optional<std::pair<int, int>> GdalSize(const std::string& path);

// ReadKAP through the exported C function; the handle is deleted at once.
Decoded ReadKap(const std::string& path, int x, int y, int w, int h);

// Pixels of a window read at (x, y) that differ from `chart` (the whole chart as RGB):
// inside the chart they must match it, outside they must be white. The first few are
// described in `detail`.
int CountWindowMismatches(const gdi::Bitmap& window, int x, int y, const RgbImage& chart,
                          std::string* detail);

// Windows that cover a chart the way the overview generator asks (2560 x 1920, row by
// row, the last ones crossing the right and bottom edges) and as a viewer may (640 x 480
// at the corners, across the edges, at negative offsets, wholly outside).
std::vector<SourceWindow> OverviewWindows(int width, int height);
std::vector<SourceWindow> ViewerWindows(int width, int height);

// Reads each window through ReadKAP and expects it to match `chart`; returns how many
// windows were compared. A failed window is a test failure.
int ExpectWindowsMatch(const std::string& path, const std::vector<SourceWindow>& windows,
                       const RgbImage& chart);

// A chart made with the KAP writer: the pixels it was given and the file's bytes.
struct WrittenChart {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // the file's indices
  std::vector<kap::Rgb> palette;
  Bytes file;
};

// Pixels for a chart of the given depth: runs of every index the depth holds, short and
// long ones (longer than a first byte's count bits hold), index 0 among them when
// `withZero`.
std::vector<std::uint8_t> ChartPixels(int width, int height, int depth, std::uint32_t seed,
                                      bool withZero);
// `colours` distinct colours.
std::vector<kap::Rgb> ChartPalette(int colours, std::uint32_t seed);
WrittenChart WriteChart(int width, int height, int depth, const kap::Options& options,
                        std::uint32_t seed, bool withZero = false);

// What a reader should show of a written chart: the writer's pixels through its palette,
// index 0 in the colour of index 1 and indices without a colour black; `rows` rows of it.
RgbImage ExpectedRgb(const WrittenChart& chart, int rows);

}  // namespace zarn_test
