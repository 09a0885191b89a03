// SPDX-License-Identifier: MIT
// The compass rose: an outer true-bearing ring graduated every 5 degrees and figured
// every 30, and an inner magnetic ring with an eight-pointed star turned by the variation.
#pragma once

#include <cstdint>

#include "canvas.h"

namespace mkchart {

class CompassRose {
 public:
  static constexpr std::uint8_t kClear = 0xFF;

  CompassRose(int radius, double variationDegrees);

  int radius() const { return radius_; }
  // Copies the rose, centred on (centreX, centreY), onto the part of the canvas it covers.
  void drawOn(Canvas& canvas, int centreX, int centreY) const;

 private:
  void drawRings();
  void drawStar();
  void drawFigures();

  int radius_;
  double variation_;
  Canvas sprite_;  // origin (0, 0), centre at (radius_ + 1, radius_ + 1)
};

}  // namespace mkchart
