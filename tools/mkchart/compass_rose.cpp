// SPDX-License-Identifier: MIT
#include "compass_rose.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "bitmap_font.h"
#include "palette.h"

namespace mkchart {
namespace {

// Radians per degree.
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr int kGraduationBand = 14;  // outer ring: between radius - 14 and radius

// Distance in pixels, along the circle of radius r, from bearing 'degrees' to the
// nearest multiple of 'step' degrees.
double arcDistanceToMultiple(double degrees, double step, double r) {
  // The double fmod maps negative bearings into [0, step): fmod(-3, 10) is -3, plus 10 gives 7,
  // distance min(7, 3) = 3 degrees. Multiplying by r turns it into pixels, so ticks keep one width
  // at every radius.
  const double offset = std::fmod(std::fmod(degrees, step) + step, step);
  return std::min(offset, step - offset) * kDegree * r;
}

}  // namespace

CompassRose::CompassRose(int radius, double variationDegrees) : radius_(radius), variation_(variationDegrees) {
  // The sprite is centred on pixel radius_ + 1; 2 * radius_ + 3 leaves room for the outer circle's
  // drawn width.
  const int size = 2 * radius_ + 3;
  sprite_.width = size;
  sprite_.height = size;
  sprite_.pixels.assign(static_cast<std::size_t>(size) * size, kClear);
  // Star first, so rings and figures are drawn over it.
  drawStar();
  drawRings();
  drawFigures();
}

void CompassRose::drawRings() {
  const int c = radius_ + 1;
  const double R = radius_;
  const double inner = R * 0.58;
  for (int y = 0; y < sprite_.height; ++y) {
    for (int x = 0; x < sprite_.width; ++x) {
      const double dx = x - c;
      const double dy = y - c;
      const double r = std::hypot(dx, dy);
      // Bearing 0 points up and grows clockwise (90 is right), in -180 to 180.
      const double bearing = std::atan2(dx, -dy) / kDegree;
      // Three circles: the outer edge, the inner edge of the graduation band, and the magnetic
      // ring at 0.58 of the radius.
      bool ink = std::abs(r - R) < 0.9 || std::abs(r - (R - kGraduationBand)) < 0.6 || std::abs(r - inner) < 0.6;
      // Ten-degree ticks cross the whole band; five-degree ticks only its outer 7 pixels.
      if (r > R - kGraduationBand && r < R) {
        ink = ink || (arcDistanceToMultiple(bearing, 10.0, r) < 0.55) ||
              (r > R - 7 && arcDistanceToMultiple(bearing, 5.0, r) < 0.5);
      }
      if (r > inner && r < inner + 8) {
        // The inner ring is graduated in magnetic bearing, turned by the variation, in the 8
        // pixels outside it.
        const double magnetic = bearing - variation_;
        ink = ink || (arcDistanceToMultiple(magnetic, 10.0, r) < 0.5) ||
              (r < inner + 4 && arcDistanceToMultiple(magnetic, 5.0, r) < 0.5);
      }
      if (r < 2.0) ink = true;
      if (ink) sprite_.put(x, y, kMagenta);
    }
  }
}

// Arms are kites from the centre: the left half solid, the right half white with an outline.
void CompassRose::drawStar() {
  const int c = radius_ + 1;
  // The cardinal arms stop 3 pixels inside the magnetic ring.
  const double longArm = radius_ * 0.58 - 3.0;
  std::vector<std::uint8_t> half(sprite_.pixels.size(), 0);  // 0 outside, 1 solid, 2 open
  for (int pass = 0; pass < 2; ++pass) {  // intercardinal arms first, cardinal ones over them
    // Pass 0 takes the odd k (45, 135, 225, 315 degrees plus variation), pass 1 the even ones,
    // whose writes overwrite any overlap.
    for (int k = pass == 0 ? 1 : 0; k < 8; k += 2) {
      const double a = (variation_ + 45.0 * k) * kDegree;
      const double ux = std::sin(a), uy = -std::cos(a);  // outward along the arm
      const double length = pass == 0 ? longArm * 0.62 : longArm;
      const double width = pass == 0 ? radius_ * 0.07 : radius_ * 0.10;
      for (int y = 0; y < sprite_.height; ++y) {
        for (int x = 0; x < sprite_.width; ++x) {
          const double dx = x - c, dy = y - c;
          const double u = dx * ux + dy * uy;
          const double v = dx * -uy + dy * ux;  // positive to the arm's right
          // A triangle widest at the centre (half-width width) narrowing to a point at length;
          // pixels behind the centre (u < 0) are skipped.
          if (u < 0 || u / length + std::abs(v) / width > 1.0) continue;
          // Left of the arm's axis solid (1), right open (2).
          half[static_cast<std::size_t>(y) * sprite_.width + x] = v < 0 ? 1 : 2;
        }
      }
    }
  }
  const auto at = [&](int x, int y) -> std::uint8_t {
    if (x < 0 || y < 0 || x >= sprite_.width || y >= sprite_.height) return 0;
    return half[static_cast<std::size_t>(y) * sprite_.width + x];
  };
  for (int y = 0; y < sprite_.height; ++y) {
    for (int x = 0; x < sprite_.width; ++x) {
      const std::uint8_t h = at(x, y);
      if (h == 0) continue;
      // A pixel is an edge when any four-neighbour differs, including the line between an arm's
      // halves and the sprite's border, so open halves get a magenta outline around white.
      const bool edge = at(x - 1, y) != h || at(x + 1, y) != h || at(x, y - 1) != h || at(x, y + 1) != h;
      sprite_.put(x, y, h == 1 || edge ? kMagenta : kWhite);
    }
  }
}

void CompassRose::drawFigures() {
  const int c = radius_ + 1;
  const double labelRadius = radius_ - kGraduationBand - 8.0;
  // E.g. radius 240 draws 0, 30 ... 330; radius 70 only 0, 90, 180, 270.
  const int step = radius_ >= 110 ? 30 : 90;  // a small rose has no room for twelve figures
  for (int bearing = 0; bearing < 360; bearing += step) {
    const std::string text = std::to_string(bearing);
    const double a = bearing * kDegree;
    const int cx = c + static_cast<int>(std::lround(labelRadius * std::sin(a)));
    const int cy = c - static_cast<int>(std::lround(labelRadius * std::cos(a)));
    // Centred on the label point; y - 3 centres the 7-pixel figures.
    drawText(sprite_, cx - textWidth(text) / 2, cy - 3, text, kMagenta);
  }
}

void CompassRose::drawOn(Canvas& canvas, int centreX, int centreY) const {
  const int left = centreX - radius_ - 1;
  const int top = centreY - radius_ - 1;
  // The sprite is clipped to the tile, so a rose over several tiles is drawn by each in turn.
  if (!canvas.overlaps(left, top, left + sprite_.width, top + sprite_.height)) return;
  const int x0 = std::max(left, canvas.originX), x1 = std::min(left + sprite_.width, canvas.originX + canvas.width);
  const int y0 = std::max(top, canvas.originY), y1 = std::min(top + sprite_.height, canvas.originY + canvas.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t p = sprite_.at(x - left, y - top);
      // kClear marks sprite pixels no step drew, leaving the chart beneath visible.
      if (p != kClear) canvas.put(x, y, p);
    }
  }
}

}  // namespace mkchart
