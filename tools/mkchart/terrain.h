// SPDX-License-Identifier: MIT
// The chart's height field: negative below the sea surface, positive on land. It is
// computed on a grid of nodes every kNodeStep pixels and interpolated between them, so
// the fractal part is paid for once per node, not once per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace mkchart {

class Terrain {
 public:
  static constexpr int kNodeStep = 4;

  // width x height: the whole chart in pixels.
  Terrain(int width, int height, std::uint64_t seed);

  float nodeElevation(std::int64_t ix, std::int64_t iy) const;
  // Bilinear between the nodes around (x, y); valid anywhere, also outside the chart.
  float elevationAt(double x, double y) const;
  // Elevation of every pixel of the w x h block whose top-left pixel is (x0, y0),
  // row-major into out; the same values as elevationAt, up to rounding.
  void sampleBlock(int x0, int y0, int w, int h, std::vector<float>& out) const;

  static double depthMetres(float elevation) { return -elevation * kDepthScale; }

 private:
  struct Island {
    double x, y, radius, height;
  };
  static constexpr double kDepthScale = 80.0;

  double baseShape(double x, double y) const;
  float computeNode(double x, double y) const;
  void placeIslands(std::uint64_t seed);

  int width_;
  int height_;
  std::uint64_t seed_;
  double dirX_, dirY_;     // points from sea towards land
  double halfExtent_;      // half the chart's extent along (dirX_, dirY_)
  double continentScale_;  // wavelength of the largest noise features
  std::vector<Island> islands_;
};

}  // namespace mkchart
