// SPDX-License-Identifier: MIT
#include "bsb_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "zarn.h"

namespace zarn_test {

// An empty string means the program is unavailable, and DecodeWithGdal and GdalSize then return
// nothing.
std::string GdalTranslateProgram() { return OV_GDAL_TRANSLATE; }
std::string GdalInfoProgram() { return OV_GDALINFO; }

namespace {

// A binary PPM file read straight into the picture (the charts' are hundreds of MB).
std::optional<RgbImage> ReadPpmFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Only 8-bit binary RGB is accepted, so each sample is exactly one byte and the buffer below can
  // be filled with one read.
  if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return std::nullopt;
  in.get();  // the single white-space byte before the samples
  // The size is multiplied in size_t, so width*height*3 is not first formed in int.
  RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  // A short file yields nothing rather than a partly filled picture.
  if (in.gcount() != static_cast<std::streamsize>(image.rgb.size())) return std::nullopt;
  return image;
}

// Steps a 32-bit linear congruential generator and returns its top 24 bits, since the low bits of
// such a generator repeat with short periods.
std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

std::optional<RgbImage> DecodeWithGdal(const std::string& path,
                                       const std::optional<SourceWindow>& window) {
  if (GdalTranslateProgram().empty()) return std::nullopt;
  TempDir dir;
  const std::string out = dir / "gdal.ppm";
  // Expanding the palette to RGB makes the PNM writer produce the three-channel P6 file that
  // ReadPpmFile requires.
  std::string command = ShellQuote(GdalTranslateProgram()) + " -q -of PNM -expand rgb";
  if (window) {
    command += " -srcwin " + std::to_string(window->x) + " " + std::to_string(window->y) + " " +
               std::to_string(window->w) + " " + std::to_string(window->h);
  }
  command += " " + ShellQuote(path) + " " + ShellQuote(out) + " >/dev/null 2>&1";
  // GDAL reports trouble on standard error and in its exit status; either way, a picture
  // it did not finish is not one.
  if (RunCommand(command).exitCode != 0) return std::nullopt;
  // The file is read while dir is still in scope.
  return ReadPpmFile(out);
}

// Parses the "Size is W, H" line of gdalinfo's report, failing on a nonzero exit or when the line
// is absent.
std::optional<std::pair<int, int>> GdalSize(const std::string& path) {
  if (GdalInfoProgram().empty()) return std::nullopt;
  const CommandResult r = RunCommand(ShellQuote(GdalInfoProgram()) + " " + ShellQuote(path) + " 2>/dev/null");
  const std::size_t at = r.output.find("Size is ");
  if (r.exitCode != 0 || at == std::string::npos) return std::nullopt;
  int width = 0, height = 0;
  if (std::sscanf(r.output.c_str() + at, "Size is %d, %d", &width, &height) != 2) return std::nullopt;
  return std::pair{width, height};
}

// Window coordinates are narrowed to int16_t, so they must lie in that range. A positive code is a
// handle: its bitmap is copied out and the object deleted; otherwise the code is kept as an error
// and bitmap stays empty.
Decoded ReadKap(const std::string& path, int x, int y, int w, int h) {
  Decoded d;
  d.code = ReadKAP(path.c_str(), 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                   static_cast<std::int16_t>(w), static_cast<std::int16_t>(h), 1);
  if (d.code > 0) {
    d.bitmap = gdi::GetBitmap(d.code);
    EXPECT_TRUE(gdi::DeleteObject(d.code));
  }
  return d;
}

// Each index is looked up in the bitmap's palette and compared with the chart pixel at the same
// offset. Outside the chart white is expected, and only the first three mismatches are written to
// detail.
int CountWindowMismatches(const gdi::Bitmap& window, int x, int y, const RgbImage& chart,
                          std::string* detail) {
  int mismatches = 0;
  std::ostringstream s;
  for (int r = 0; r < window.height; ++r) {
    const std::uint8_t* row = window.row(r);
    const int cy = y + r;
    for (int c = 0; c < window.width; ++c) {
      const int cx = x + c;
      const gdi::Pixel p = window.palette[row[c]];
      const bool inside = cx >= 0 && cy >= 0 && cx < chart.width && cy < chart.height;
      const std::array<std::uint8_t, 3> want =
          inside ? chart.at(cx, cy) : std::array<std::uint8_t, 3>{255, 255, 255};
      if (gdi::Red(p) == want[0] && gdi::Green(p) == want[1] && gdi::Blue(p) == want[2]) continue;
      if (++mismatches <= 3) {
        // Masking drops the top byte so only RGB prints; want {0x12,0x34,0x56} prints as 123456.
        s << " (" << cx << "," << cy << "): ours " << std::hex << (p & 0xFFFFFF) << " want "
          << (want[0] << 16 | want[1] << 8 | want[2]) << std::dec;
      }
    }
  }
  if (detail != nullptr) *detail = s.str();
  return mismatches;
}

// Tiles the chart in 2560x1920 steps from the origin; the last column and row may run past the
// edge. Width 6000 gives x = 0, 2560 and 5120.
std::vector<SourceWindow> OverviewWindows(int width, int height) {
  std::vector<SourceWindow> windows;
  for (int y = 0; y < height; y += 1920)
    for (int x = 0; x < width; x += 2560) windows.push_back({x, y, 2560, 1920});
  return windows;
}

std::vector<SourceWindow> ViewerWindows(int width, int height) {
  // For a 5000x3000 chart the second window starts at 2167,1249; std::max keeps the corner window
  // at 0 when the chart is smaller than 640x480.
  const int w = 640, h = 480;
  return {
      {0, 0, w, h},                                      // top left
      {width / 2 - 333, height / 2 - 251, w, h},         // inside, off any grid
      {width - 300, height - 200, w, h},                 // across the right and bottom edges
      {-100, -50, w, h},                                 // across the top and left edges
      {width / 3, -h + 7, w, h},                         // seven rows of the top
      {width / 2 - 333, height / 2 - 11, w, h},          // overlaps the one above, lower
      {std::max(0, width - w), std::max(0, height - h), w, h},  // the bottom right corner
      {width + 5, height + 5, w, h},                     // wholly outside
      {-w - 1, 10, w, h},                                // wholly left of the chart
  };
}

// Returns how many windows decoded and were compared, so callers can tell that the comparisons
// actually ran.
int ExpectWindowsMatch(const std::string& path, const std::vector<SourceWindow>& windows,
                       const RgbImage& chart) {
  int compared = 0;
  for (const SourceWindow& win : windows) {
    SCOPED_TRACE(testing::Message() << "window " << win.w << "x" << win.h << " at " << win.x
                                    << "," << win.y);
    const Decoded d = ReadKap(path, win.x, win.y, win.w, win.h);
    EXPECT_GT(d.code, 0) << ZarnStrError(d.code);
    // A failed decode is already recorded by the check above, so its size and pixels are not
    // checked.
    if (!d.bitmap) continue;
    EXPECT_EQ(d.bitmap->format, gdi::Format::Indexed8);
    EXPECT_EQ(d.bitmap->width, win.w);
    EXPECT_EQ(d.bitmap->height, win.h);
    std::string detail;
    EXPECT_EQ(CountWindowMismatches(*d.bitmap, win.x, win.y, chart, &detail), 0) << detail;
    ++compared;
  }
  return compared;
}

std::vector<std::uint8_t> ChartPixels(int width, int height, int depth, std::uint32_t seed,
                                      bool withZero) {
  // Without zero the values run 1 to 2^depth-1, for example 1 to 15 at depth 4.
  const int lowest = withZero ? 0 : 1;
  const int colours = (1 << depth) - lowest;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = seed * 2654435761u + 7;
  // These are the count bits left in a run's first byte after depth colour bits; depth 4 leaves 3,
  // so runs of 1 to 8 fit there.
  const int countBits = 7 - depth;
  std::size_t i = 0;
  while (i < pixels.size()) {
    const auto value = static_cast<std::uint8_t>(lowest + Next(state) % colours);
    // Mostly runs a first byte holds, now and then one that needs more bytes, and
    // now and then one longer than a row.
    const std::uint32_t pick = Next(state) % 16;
    // One pick in 16 gives up to two rows, three in 16 give 2^countBits up to 2^countBits+299, and
    // the rest 1 to 2^countBits.
    const std::size_t run = pick == 0   ? 1 + Next(state) % (2 * width)
                            : pick < 4  ? (std::size_t{1} << countBits) + Next(state) % 300
                                        : 1 + Next(state) % (std::size_t{1} << countBits);
    // Pixels are one flat buffer, so runs carry across rows, and the last run is cut off at the
    // end.
    for (std::size_t k = 0; k < run && i < pixels.size(); ++k) pixels[i++] = value;
  }
  return pixels;
}

std::vector<kap::Rgb> ChartPalette(int colours, std::uint32_t seed) {
  std::vector<kap::Rgb> palette;
  std::uint32_t state = seed + 99;
  for (int i = 0; i < colours; ++i) {
    // Distinct by construction: the index is in the blue channel's low bits.
    const std::uint32_t v = Next(state);
    // Bit 7 of blue is random, and the low seven bits hold the index, so entry 5 has blue ending
    // in 0000101.
    palette.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>((v >> 16 & 0x80) | i)});
  }
  return palette;
}

WrittenChart WriteChart(int width, int height, int depth, const kap::Options& options,
                        std::uint32_t seed, bool withZero) {
  WrittenChart chart;
  chart.width = width;
  chart.height = height;
  chart.pixels = ChartPixels(width, height, depth, seed, withZero);
  // Index 0 gets no entry, so there are 2^depth-1 colours, capped at kMaxColours.
  chart.palette = ChartPalette(std::min((1 << depth) - 1, kap::kMaxColours), seed);
  // A copy is made so that overriding depth leaves the caller's options unchanged.
  kap::Options o = options;
  o.depth = depth;
  const kap::Image image{width, height, chart.pixels, chart.palette};
  std::string error;
  const auto bytes = kap::encode(image, o, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  chart.file.assign(bytes.begin(), bytes.end());
  return chart;
}

RgbImage ExpectedRgb(const WrittenChart& chart, int rows) {
  RgbImage image{chart.width, rows, Bytes(static_cast<std::size_t>(chart.width) * rows * 3)};
  for (std::size_t i = 0; i < static_cast<std::size_t>(chart.width) * rows; ++i) {
    // Index 0 is drawn like index 1, index k uses palette[k-1], and an index past the palette
    // gives a default Rgb; pixel 3 takes palette[2].
    const int index = std::max<int>(chart.pixels[i], 1);
    const kap::Rgb c = index <= static_cast<int>(chart.palette.size()) ? chart.palette[index - 1]
                                                                       : kap::Rgb{};
    image.rgb[3 * i] = c.r;
    image.rgb[3 * i + 1] = c.g;
    image.rgb[3 * i + 2] = c.b;
  }
  return image;
}

}  // namespace zarn_test
