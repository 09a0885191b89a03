// SPDX-License-Identifier: MIT
#include "terrain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "noise.h"

namespace mkchart {
namespace {

// The coarsest octave has a wavelength of 14 × 2^6 = 896 pixels, and each following octave halves
// it.
constexpr int kOctaves = 7;
constexpr double kFinestWavelength = 14.0;
constexpr double kLandShare = 0.30;  // the ramp puts roughly this part of the chart ashore
constexpr double kWarpWavelength = 520.0;
constexpr double kWarpAmplitude = 170.0;
constexpr double kShoreBand = 0.15;
constexpr double kShoreRoughness = 0.055;

}  // namespace

Terrain::Terrain(int width, int height, std::uint64_t seed)
    : width_(width), height_(height), seed_(mix64(seed ^ 0x5EA5EA5Eull)) {
  Random rng(seed_);
  // Sets the direction in which the sea-to-land ramp rises.
  const double angle = rng.uniform(0.0, 2.0 * std::numbers::pi);
  dirX_ = std::cos(angle);
  dirY_ = std::sin(angle);
  // Half the chart's extent projected onto the direction, so along runs from about -1 to 1 between
  // opposite corners. For example, with the direction along x and width 7680, halfExtent_ is 3840.
  halfExtent_ = 0.5 * (std::abs(dirX_) * width_ + std::abs(dirY_) * height_);
  // At least 1200 pixels, so even a one-tile chart gets a broad bend and not several small ones.
  continentScale_ = std::max(1200.0, 0.55 * std::max(width_, height_));
  // Must come last, because placeIslands calls baseShape, which needs the direction, extent and
  // scale just set.
  placeIslands(rng.next());
}

// A ramp from open sea to land across the chart, bent by very large-scale noise so the
// coast forms bays and headlands instead of a straight line.
double Terrain::baseShape(double x, double y) const {
  const double along = ((x - 0.5 * width_) * dirX_ + (y - 0.5 * height_) * dirY_) / halfExtent_;
  const double bend = valueNoise(seed_ + 1, x / continentScale_, y / continentScale_) +
                      0.5 * valueNoise(seed_ + 2, 2.0 * x / continentScale_, 2.0 * y / continentScale_);
  // Ignoring the bend, this is zero where along = 0.4. Land (above zero) then covers (1 − 0.4) / 2
  // = 0.3 of the span.
  return 0.85 * (along - (1.0 - 2.0 * kLandShare)) + 0.45 * bend;
}

void Terrain::placeIslands(std::uint64_t seed) {
  Random rng(seed);
  // Chart area counted in 640×480 tiles. For example, 12 × 8 tiles give 96 and a count of 18,
  // which is clamped to 14; a single tile gives 2.
  const double tiles = static_cast<double>(width_) * height_ / (640.0 * 480.0);
  const int count = std::clamp(static_cast<int>(2 + tiles / 6), 2, 14);
  // The attempt cap ends the loop on charts with little suitable water, possibly with fewer
  // islands than count. Because the size is only checked here, a candidate's lobes can push the
  // total past count by up to 2.
  for (int attempt = 0; attempt < 40 * count && static_cast<int>(islands_.size()) < count; ++attempt) {
    const double x = rng.uniform(0.05, 0.95) * width_;
    const double y = rng.uniform(0.05, 0.95) * height_;
    const double base = baseShape(x, y);
    if (base > -0.15 || base < -0.9) continue;  // only off the coast, not far out
    const double radius = rng.uniform(60.0, 260.0) * std::clamp(std::sqrt(tiles) / 4.0, 0.6, 1.6);
    // Ignoring noise, this lifts the island's centre 0.1 to 0.35 above sea level.
    const double height = -base + rng.uniform(0.1, 0.35);
    islands_.push_back({x, y, radius, height});
    // Most islands get a lobe or two, which makes groups and elongated shapes.
    for (int lobe = rng.range(0, 2); lobe > 0; --lobe) {
      const double a = rng.uniform(0.0, 2.0 * std::numbers::pi);
      const double d = radius * rng.uniform(0.6, 1.2);
      islands_.push_back({x + d * std::cos(a), y + d * std::sin(a), radius * rng.uniform(0.35, 0.75), height * rng.uniform(0.7, 1.0)});
    }
  }
}

// The large shapes are looked up at displaced coordinates; that turns round islands and
// smooth coasts into ragged ones.
float Terrain::computeNode(double x, double y) const {
  const double u = x / kWarpWavelength, v = y / kWarpWavelength;
  // Each noise sum lies in [−1.5, 1.5], so a point is displaced by at most 255 pixels per axis.
  const double wx = x + kWarpAmplitude * (valueNoise(seed_ + 10, u, v) + 0.5 * valueNoise(seed_ + 11, 2.0 * u, 2.0 * v));
  const double wy = y + kWarpAmplitude * (valueNoise(seed_ + 12, u, v) + 0.5 * valueNoise(seed_ + 13, 2.0 * u, 2.0 * v));
  double h = baseShape(wx, wy);
  for (const Island& island : islands_) {
    const double dx = wx - island.x;
    const double dy = wy - island.y;
    const double d2 = (dx * dx + dy * dy) / (island.radius * island.radius);
    // A smooth bump that is full height at the centre and zero at the rim. At d2 = 0.5 it adds 0.5
    // × 0.75 = 0.375 of the height.
    if (d2 < 1.0) h += island.height * (1.0 - d2) * (1.0 - 0.5 * d2);
  }
  double wavelength = kFinestWavelength * static_cast<double>(1 << (kOctaves - 1));
  double amplitude = 0.30;
  for (int octave = 0; octave < kOctaves; ++octave) {
    // The octaves use the unwarped coordinates, so detail is not stretched by the warp.
    h += amplitude * valueNoise(seed_ + 100 + static_cast<std::uint64_t>(octave), x / wavelength, y / wavelength);
    wavelength *= 0.5;
    amplitude *= 0.52;
  }
  // Extra small-scale roughness close to the waterline only, so that steep island shores
  // are as ragged as the gently sloping mainland ones while the sea bed stays smooth.
  const double nearShore = 1.0 - std::abs(h) / kShoreBand;
  if (nearShore > 0.0) {
    h += nearShore * kShoreRoughness *
         (valueNoise(seed_ + 200, x / 48.0, y / 48.0) + 0.5 * valueNoise(seed_ + 201, x / 22.0, y / 22.0));
  }
  return static_cast<float>(h);
}

// computeNode is evaluated only at these node positions; every pixel is interpolated from the four
// nodes around it.
float Terrain::nodeElevation(std::int64_t ix, std::int64_t iy) const {
  return computeNode(static_cast<double>(ix) * kNodeStep, static_cast<double>(iy) * kNodeStep);
}

// Bilinear interpolation between the node cell's corners. A point exactly on a node returns that
// node's value.
float Terrain::elevationAt(double x, double y) const {
  const std::int64_t ix = floorToInt(x / kNodeStep);
  const std::int64_t iy = floorToInt(y / kNodeStep);
  const auto fx = static_cast<float>(x / kNodeStep - static_cast<double>(ix));
  const auto fy = static_cast<float>(y / kNodeStep - static_cast<double>(iy));
  const float v00 = nodeElevation(ix, iy);
  const float v10 = nodeElevation(ix + 1, iy);
  const float v01 = nodeElevation(ix, iy + 1);
  const float v11 = nodeElevation(ix + 1, iy + 1);
  const float top = v00 + (v10 - v00) * fx;
  const float bottom = v01 + (v11 - v01) * fx;
  return top + (bottom - top) * fy;
}

// Computes each node covering the block once and then interpolates every pixel from the cached
// nodes, instead of four computeNode calls per pixel as elevationAt makes.
void Terrain::sampleBlock(int x0, int y0, int w, int h, std::vector<float>& out) const {
  const std::int64_t nx0 = floorToInt(static_cast<double>(x0) / kNodeStep);
  const std::int64_t ny0 = floorToInt(static_cast<double>(y0) / kNodeStep);
  // The +1 includes the node right of and below the last pixel, which interpolation reads.
  const std::int64_t nx1 = floorToInt(static_cast<double>(x0 + w - 1) / kNodeStep) + 1;
  const std::int64_t ny1 = floorToInt(static_cast<double>(y0 + h - 1) / kNodeStep) + 1;
  const auto cols = static_cast<std::size_t>(nx1 - nx0 + 1);
  const auto rows = static_cast<std::size_t>(ny1 - ny0 + 1);

  std::vector<float> nodes(cols * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      nodes[r * cols + c] = nodeElevation(nx0 + static_cast<std::int64_t>(c), ny0 + static_cast<std::int64_t>(r));

  out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Vertical interpolation is done once per row for every node column. The inner loop then only
  // blends the two neighbouring columns.
  std::vector<float> column(cols);  // one pixel row, interpolated vertically at every node column
  for (int y = 0; y < h; ++y) {
    const std::int64_t gy = y0 + y;
    const std::int64_t ny = floorToInt(static_cast<double>(gy) / kNodeStep);
    const float fy = static_cast<float>(gy - ny * kNodeStep) / kNodeStep;
    const float* upper = &nodes[static_cast<std::size_t>(ny - ny0) * cols];
    const float* lower = upper + cols;
    for (std::size_t c = 0; c < cols; ++c) column[c] = upper[c] + (lower[c] - upper[c]) * fy;
    float* dst = &out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
    for (int x = 0; x < w; ++x) {
      const std::int64_t gx = x0 + x;
      const std::int64_t nx = floorToInt(static_cast<double>(gx) / kNodeStep);
      const float fx = static_cast<float>(gx - nx * kNodeStep) / kNodeStep;
      const float left = column[static_cast<std::size_t>(nx - nx0)];
      const float right = column[static_cast<std::size_t>(nx - nx0) + 1];
      dst[x] = left + (right - left) * fx;
    }
  }
}

}  // namespace mkchart
