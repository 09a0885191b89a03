// SPDX-License-Identifier: MIT
#include "chart_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bitmap_font.h"
#include "noise.h"
#include "palette.h"

namespace mkchart {
namespace {

// Graticule: a line every ten minutes of arc, the border graduated in minutes.
constexpr int kGridStep = 400;
// Ten minutes per grid line make one minute of arc 400 / 10 = 40 pixels.
constexpr int kMinutesPerGridStep = 10;
constexpr int kMinuteStep = kGridStep / kMinutesPerGridStep;

// Border, measured inwards from the chart's edge: white label margin, outer neatline,
// graduated band, inner neatline, then the chart itself.
constexpr int kLabelMargin = 56;
// From the edge: white margin at distances 0-55, outer neatline 56-57, graduated band 58-65, inner
// neatline at 66, chart from 67 inwards.
constexpr int kOuterLineEnd = kLabelMargin + 2;
constexpr int kBandEnd = kOuterLineEnd + 8;
constexpr int kInterior = kBandEnd + 1;
constexpr int kTickLength = 5;

// Height-field classes. Sea classes count up towards the shore, land ones up the hills.
constexpr std::uint8_t kDryingClass = 6;
constexpr std::uint8_t kFirstLandClass = 7;
constexpr float kDryingTop = 0.012f;      // elevation where drying banks end and land begins
constexpr float kLandContourStep = 0.12f;
constexpr int kLandBands = 6;
constexpr std::array<double, 5> kDepthLimits{2.0, 5.0, 10.0, 20.0, 50.0};  // metres

// Indexed by class; fillOf clamps every land class to the last entry, and classes 0 and 1 (over 50
// m and 20-50 m) stay white.
constexpr std::array<std::uint8_t, kFirstLandClass + 1> kClassFill{
    kWhite, kWhite, kSea10to20, kSea5to10, kSea2to5, kSea0to2, kDrying, kLand};

// Land is banded by contour step and capped, e.g. elevation 0.3 gives band 2 and class 9, while
// 0.9 gives band 7, capped to 5, class 12.
std::uint8_t classify(float elevation) {
  if (elevation >= kDryingTop) {
    const int band = static_cast<int>(elevation / kLandContourStep);
    return static_cast<std::uint8_t>(kFirstLandClass + std::min(band, kLandBands - 1));
  }
  if (elevation >= 0.0f) return kDryingClass;
  const double depth = Terrain::depthMetres(elevation);
  // E.g. 7 m lies under the 10, 20 and 50 m limits, giving class 3, kSea5to10; water deeper than
  // 50 m gives 0.
  int shallower = 0;  // how many limits lie deeper than this point
  for (const double limit : kDepthLimits)
    if (depth < limit) ++shallower;
  return static_cast<std::uint8_t>(shallower);
}

std::uint8_t fillOf(std::uint8_t cls) { return kClassFill[std::min<std::uint8_t>(cls, kFirstLandClass)]; }
bool isLand(std::uint8_t cls) { return cls >= kFirstLandClass; }

// Rounds towards minus infinity for positive b, which plain division does not: floorDiv(-1, 400)
// is -1 where -1 / 400 is 0. Grid and lattice lookups left of or above an origin depend on this.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// "45@20'N" style: degrees, the degree sign, minutes, hemisphere.
std::string formatAngle(int minutes, char positive, char negative) {
  const char hemisphere = minutes >= 0 ? positive : negative;
  const int m = std::abs(minutes);
  char buf[24];
  // E.g. 1290 minutes with 'W', 'E' gives "21@30'W"; a negative value takes the other hemisphere
  // letter.
  std::snprintf(buf, sizeof buf, "%d@%02d'%c", m / 60, m % 60, hemisphere);
  return buf;
}

int roseRadiusFor(const ChartLayout& layout) {
  // The shorter side less both borders, a fifth of it, clamped: a 640 x 480 chart gives (480 -
  // 134) / 5 = 69, raised to 70.
  const int shorter = std::min(layout.width(), layout.height()) - 2 * kInterior;
  return std::clamp(shorter / 5, 70, 240);
}

// Variation between -14 and 14 degrees; the constant XORed into the seed gives this draw a
// different input from the constructor's other per-seed draws.
double variationFor(std::uint64_t seed) { return Random(mix64(seed ^ 0xA11CEull)).uniform(-14.0, 14.0); }

}  // namespace

ChartRenderer::ChartRenderer(ChartLayout layout, std::uint64_t seed, std::string title)
    : layout_(layout),
      seed_(seed),
      title_(std::move(title)),
      terrain_(layout.width(), layout.height(), seed),
      rose_(roseRadiusFor(layout), variationFor(seed)) {
  // All layout draws come from one generator in a fixed order, so the same seed always gives the
  // same grid, labels and rose place.
  Random rng(mix64(seed ^ 0x6121Dull));
  // Each grid origin is offset from the interior's edge by rng.range(40, 399) pixels.
  gridOriginX_ = kInterior + rng.range(kMinuteStep, kGridStep - 1);
  gridOriginY_ = kInterior + rng.range(kMinuteStep, kGridStep - 1);
  // Whole degrees plus a multiple of ten minutes, so every labelled line falls on a ten-minute
  // value.
  westMinutes_ = rng.range(1, 5) * 60 + rng.range(0, 5) * kMinutesPerGridStep + 5 * 60 * rng.range(0, 10);
  northMinutes_ = rng.range(28, 60) * 60 + rng.range(0, 5) * kMinutesPerGridStep;
  // Runs in the body, after terrain_ and rose_ exist, because placement reads both.
  placeRose(rng.next());
}

// inset shrinks the interior equally on all four sides.
bool ChartRenderer::inInterior(int x, int y, int inset) const {
  return x >= kInterior + inset && y >= kInterior + inset && x < layout_.width() - kInterior - inset &&
         y < layout_.height() - kInterior - inset;
}

// The rose goes where the water under it is deepest, among a few random places.
void ChartRenderer::placeRose(std::uint64_t seed) {
  Random rng(seed);
  const int r = rose_.radius();
  // Candidates keep the rose plus 12 pixels inside the interior; when the chart is too small for
  // that, the rose stays at the centre.
  const int spanX = layout_.width() - 2 * (kInterior + r + 12);
  const int spanY = layout_.height() - 2 * (kInterior + r + 12);
  roseX_ = layout_.width() / 2;
  roseY_ = layout_.height() / 2;
  if (spanX <= 0 || spanY <= 0) return;
  double best = -1e9;
  for (int candidate = 0; candidate < 48; ++candidate) {
    const int x = kInterior + r + 12 + rng.range(0, spanX);
    const int y = kInterior + r + 12 + rng.range(0, spanY);
    // Negated elevation grows with depth; the minimum over the centre and 24 bearings at half and
    // 1.05 radii is the shallowest water under or just beyond the rose, and the candidate with the
    // largest such value wins.
    double shallowest = -terrain_.elevationAt(x, y);
    for (int k = 0; k < 24; ++k) {
      const double a = k * (2.0 * 3.14159265358979 / 24);
      for (const double f : {0.5, 1.05}) {
        shallowest = std::min(shallowest, -static_cast<double>(terrain_.elevationAt(x + f * r * std::sin(a), y + f * r * std::cos(a))));
      }
    }
    if (shallowest > best) {
      best = shallowest;
      roseX_ = x;
      roseY_ = y;
    }
  }
}

Canvas ChartRenderer::renderTile(int col, int row) const {
  return render(col * ChartLayout::kTileWidth, row * ChartLayout::kTileHeight, ChartLayout::kTileWidth,
                ChartLayout::kTileHeight);
}

Canvas ChartRenderer::render(int left, int top, int width, int height) const {
  Canvas canvas;
  canvas.originX = left;
  canvas.originY = top;
  canvas.width = width;
  canvas.height = height;
  canvas.pixels.assign(static_cast<std::size_t>(canvas.width) * canvas.height, kWhite);

  // Order matters, each layer overwriting the last: tints, grid, rose, soundings, then the frame
  // and margin text over the chart's edges.
  paintWaterAndLand(canvas);
  paintGraticule(canvas);
  rose_.drawOn(canvas, roseX_, roseY_);
  paintSoundings(canvas);
  paintFrame(canvas);
  paintMarginText(canvas);
  return canvas;
}

// Tints by depth band, drying banks and land; contours where the class changes; a
// two-pixel coastline where land meets water.
void ChartRenderer::paintWaterAndLand(Canvas& canvas) const {
  // Classes are sampled one pixel beyond the tile on every side, so border pixels compare with the
  // same neighbours in adjacent tiles and lines meet without seams.
  const int w = canvas.width + 2, h = canvas.height + 2;  // one pixel of neighbours around the tile
  std::vector<float> elevation;
  terrain_.sampleBlock(canvas.originX - 1, canvas.originY - 1, w, h, elevation);
  std::vector<std::uint8_t> classes(elevation.size());
  std::transform(elevation.begin(), elevation.end(), classes.begin(), classify);

  for (int y = 0; y < canvas.height; ++y) {
    // The +1 skips the padding column, so here[x - 1] and here[x + 1] are valid at both tile
    // edges.
    const std::uint8_t* above = &classes[static_cast<std::size_t>(y) * w + 1];
    const std::uint8_t* here = above + w;
    const std::uint8_t* below = here + w;
    std::uint8_t* out = &canvas.pixels[static_cast<std::size_t>(y) * canvas.width];
    for (int x = 0; x < canvas.width; ++x) {
      const std::uint8_t c = here[x];
      const bool land = isLand(c);
      std::uint8_t colour = fillOf(c);
      // The coastline test looks at all four neighbours, so both sides of a land-water edge turn
      // coastline (two pixels); contours look only right and below, giving a one-pixel line.
      if (land != isLand(here[x - 1]) || land != isLand(here[x + 1]) || land != isLand(above[x]) ||
          land != isLand(below[x])) {
        colour = kCoastline;
      } else if (c != here[x + 1] || c != below[x]) {
        colour = land ? kLandContour : kDepthContour;
      }
      out[x] = colour;
    }
  }
}

int ChartRenderer::gridLineAtOrBefore(int coordinate, int origin) const {
  // E.g. origin 150 and coordinate 100: floorDiv(-50, 400) is -1, giving the line at -250.
  return origin + floorDiv(coordinate - origin, kGridStep) * kGridStep;
}

void ChartRenderer::paintGraticule(Canvas& canvas) const {
  const int right = canvas.originX + canvas.width, bottom = canvas.originY + canvas.height;
  // Starts at the line at or before the tile's left edge; lines before the edge are skipped, later
  // ones drawn in full tile height.
  for (int x = gridLineAtOrBefore(canvas.originX, gridOriginX_); x < right; x += kGridStep) {
    if (x < canvas.originX) continue;
    for (int y = canvas.originY; y < bottom; ++y)
      if (inInterior(x, y, 0)) canvas.put(x, y, kGrid);
  }
  for (int y = gridLineAtOrBefore(canvas.originY, gridOriginY_); y < bottom; y += kGridStep) {
    if (y < canvas.originY) continue;
    for (int x = canvas.originX; x < right; ++x)
      if (inInterior(x, y, 0)) canvas.put(x, y, kGrid);
  }
}

// Soundings sit at jittered points of a fixed lattice, thinner in deep water, only where
// the whole figure is over water, between contours and clear of the rose.
void ChartRenderer::paintSoundings(Canvas& canvas) const {
  // Lattice cells of 52 x 40 pixels; the cell ranges reach kReach beyond the tile, so a figure
  // whose point lies in a neighbouring tile's cell is still drawn where it overlaps. Each point
  // comes only from hash3(seed, i, j), so both tiles choose it alike.
  constexpr int kCellW = 52, kCellH = 40, kReach = 12;  // kReach: half a figure, and some
  const int i0 = floorDiv(canvas.originX - kReach, kCellW), i1 = floorDiv(canvas.originX + canvas.width + kReach, kCellW);
  const int j0 = floorDiv(canvas.originY - kReach, kCellH), j1 = floorDiv(canvas.originY + canvas.height + kReach, kCellH);
  const std::uint64_t seed = mix64(seed_ ^ 0x50D1Full);
  const double clearance = rose_.radius() + 14.0;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const std::uint64_t h = hash3(seed, i, j);
      // x takes the low hash bits and falls 8 to 43 pixels into its cell; y takes bits from 16 up
      // and falls 6 to 33 pixels in.
      const int x = i * kCellW + 8 + static_cast<int>(h % (kCellW - 16));
      const int y = j * kCellH + 6 + static_cast<int>((h >> 16) % (kCellH - 12));
      if (!inInterior(x, y, kReach)) continue;
      if (std::hypot(x - roseX_, y - roseY_) < clearance) continue;
      const double depth = Terrain::depthMetres(terrain_.elevationAt(x, y));
      // Kept with probability 0.85 under 20 m, 0.6 under 50 m, 0.35 deeper.
      const double keep = depth < 20.0 ? 0.85 : depth < 50.0 ? 0.6 : 0.35;
      if (unitFromHash(mix64(h)) > keep) continue;
      // The figure must lie within one depth band: over water and not across a contour.
      const std::uint8_t band = classify(terrain_.elevationAt(x, y));
      // The four points checked sit 9 pixels either side and 6 above or 7 below the centre, around
      // the figure's extent.
      bool clear = depth > 0.3 && band < kDryingClass;
      for (const auto& [dx, dy] : {std::pair{-9, -6}, {9, -6}, {-9, 7}, {9, 7}})
        clear = clear && classify(terrain_.elevationAt(x + dx, y + dy)) == band;
      if (clear) paintSounding(canvas, x, y, depth);
    }
  }
}

// Depths under ten metres carry their decimetres as a small subscript figure.
void ChartRenderer::paintSounding(Canvas& canvas, int x, int y, double depth) const {
  std::string whole, tenth;
  if (depth < 10.0) {
    // E.g. 3.46 m rounds to 35 decimetres, "3" with subscript "5"; 4.02 m gives 40 and no
    // subscript.
    const int decimetres = static_cast<int>(std::lround(depth * 10.0));
    whole = std::to_string(decimetres / 10);
    if (decimetres % 10 != 0) tenth = std::to_string(decimetres % 10);
  } else {
    // From 10 m up only whole metres, e.g. 12.6 gives "13".
    whole = std::to_string(static_cast<int>(std::lround(depth)));
  }
  const int wholeWidth = textWidth(whole);
  // The subscript adds a one-pixel gap and its own width; the pair is centred on x.
  const int width = wholeWidth + (tenth.empty() ? 0 : 1 + textWidth(tenth, FontSize::Small3x5));
  const int left = x - width / 2;
  drawText(canvas, left, y - 3, whole, kSoundingInk);
  // Its top is 4 pixels below the main figure's (y + 1 against y - 3).
  if (!tenth.empty()) drawText(canvas, left + wholeWidth + 1, y + 1, tenth, kSoundingInk, FontSize::Small3x5);
}

void ChartRenderer::paintFrame(Canvas& canvas) const {
  const int W = layout_.width(), H = layout_.height();
  for (int y = canvas.originY; y < canvas.originY + canvas.height; ++y) {
    // dy and dx are distances to the nearest horizontal and vertical chart edge; d is the distance
    // to the nearest edge of any kind.
    const int dy = std::min(y, H - 1 - y);
    for (int x = canvas.originX; x < canvas.originX + canvas.width; ++x) {
      const int dx = std::min(x, W - 1 - x);
      const int d = std::min(dx, dy);
      if (d >= kInterior) {
        // Skips the interior of the row: after ++x the loop lands on W - kInterior, the first
        // border column on the right (dx 66).
        if (dy >= kInterior) x = std::max(x, W - kInterior - 1);  // skip to the right border
        continue;
      }
      std::uint8_t colour = kWhite;
      if (d < kLabelMargin) {
        // Ticks at the graticule lines, reaching out from the neatline.
        const bool tickX = dy < kLabelMargin && dy >= kLabelMargin - kTickLength && dx >= kLabelMargin &&
                           floorDiv(x - gridOriginX_, kGridStep) * kGridStep == x - gridOriginX_;
        const bool tickY = dx < kLabelMargin && dx >= kLabelMargin - kTickLength && dy >= kLabelMargin &&
                           floorDiv(y - gridOriginY_, kGridStep) * kGridStep == y - gridOriginY_;
        colour = tickX || tickY ? kBlack : kWhite;
      } else if (d < kOuterLineEnd || d == kBandEnd) {
        colour = kBlack;
      } else if (dx < kBandEnd && dy < kBandEnd) {
        colour = kBlack;  // corner squares of the graduated band
      } else {
        const bool alongTop = dy < kBandEnd;  // top or bottom band: graduated in longitude
        // The band flips colour every minute, 40 pixels; floorDiv keeps the alternation unbroken
        // left of and above the grid origin.
        const int minute = alongTop ? floorDiv(x - gridOriginX_, kMinuteStep) : floorDiv(y - gridOriginY_, kMinuteStep);
        colour = (minute & 1) ? kBlack : kWhite;
      }
      canvas.put(x, y, colour);
    }
  }
}

void ChartRenderer::paintMarginText(Canvas& canvas) const {
  const int W = layout_.width(), H = layout_.height();
  // Returns early only when the tile touches none of the four margins; drawText clips anyway, so
  // this saves work and does not change pixels.
  if (!canvas.overlaps(0, 0, W, kLabelMargin) && !canvas.overlaps(0, 0, kLabelMargin, H) &&
      !canvas.overlaps(W - kLabelMargin, 0, W, H) && !canvas.overlaps(0, H - kLabelMargin, W, H))
    return;
  // 56 - 5 - 12 gives a top of 39; bottom labels sit at H - 39 - 7, mirroring the top for the
  // 7-pixel glyphs.
  const int textTop = kLabelMargin - kTickLength - 12;
  for (int x = gridLineAtOrBefore(kInterior, gridOriginX_); x < W - kInterior; x += kGridStep) {
    if (x < kInterior) continue;
    // x is an exact grid line here, so the division is exact; west longitude falls by ten minutes
    // per line eastwards.
    const int west = westMinutes_ - (x - gridOriginX_) / kGridStep * kMinutesPerGridStep;
    const std::string label = formatAngle(west, 'W', 'E');
    drawText(canvas, x - textWidth(label) / 2, textTop, label, kBlack);
    drawText(canvas, x - textWidth(label) / 2, H - textTop - 7, label, kBlack);
  }
  for (int y = gridLineAtOrBefore(kInterior, gridOriginY_); y < H - kInterior; y += kGridStep) {
    if (y < kInterior) continue;
    // Latitude falls by ten minutes per parallel downwards.
    const int north = northMinutes_ - (y - gridOriginY_) / kGridStep * kMinutesPerGridStep;
    const std::string label = formatAngle(north, 'N', 'S');
    // Left labels end 3 pixels short of the tick; right ones start 3 pixels past it.
    drawText(canvas, kLabelMargin - kTickLength - 3 - textWidth(label), y - 3, label, kBlack);
    drawText(canvas, W - kLabelMargin + kTickLength + 3, y - 3, label, kBlack);
  }
  // The title at double scale, so 14 pixels tall, in the top margin.
  drawText(canvas, kInterior, 10, title_, kBlack, FontSize::Regular5x7, 2);
  drawText(canvas, kInterior, H - 18, "SYNTHETIC CHART - NOT FOR NAVIGATION - DEPTHS IN METRES", kBlack);
}

}  // namespace mkchart
