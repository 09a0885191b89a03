// SPDX-License-Identifier: MIT
// Draws one continuous synthetic nautical chart, a tile at a time. Every feature is a
// function of chart coordinates and the seed only, so tiles drawn separately (and in any
// order or thread) fit together without seams.
#pragma once

#include <cstdint>
#include <string>

#include "canvas.h"
#include "compass_rose.h"
#include "terrain.h"

namespace mkchart {

struct ChartLayout {
  static constexpr int kTileWidth = 640;
  static constexpr int kTileHeight = 480;
  int cols = 1;
  int rows = 1;
  // A chart of any size in pixels (one KAP file); 0 keeps the tiles' size.
  int pixelWidth = 0;
  int pixelHeight = 0;
  int width() const { return pixelWidth > 0 ? pixelWidth : cols * kTileWidth; }
  int height() const { return pixelHeight > 0 ? pixelHeight : rows * kTileHeight; }
};

class ChartRenderer {
 public:
  ChartRenderer(ChartLayout layout, std::uint64_t seed, std::string title);

  // The tile in column col, row row (both from 0), kTileWidth x kTileHeight pixels of
  // palette indices (see palette.h).
  Canvas renderTile(int col, int row) const;
  // Any window of the chart; a pixel's colour depends only on its chart coordinates.
  Canvas render(int left, int top, int width, int height) const;

 private:
  void paintWaterAndLand(Canvas& canvas) const;
  void paintGraticule(Canvas& canvas) const;
  void paintSoundings(Canvas& canvas) const;
  void paintSounding(Canvas& canvas, int x, int y, double depth) const;
  void paintFrame(Canvas& canvas) const;
  void paintMarginText(Canvas& canvas) const;
  void placeRose(std::uint64_t seed);
  bool inInterior(int x, int y, int inset) const;
  int gridLineAtOrBefore(int coordinate, int origin) const;

  ChartLayout layout_;
  std::uint64_t seed_;
  std::string title_;
  Terrain terrain_;
  CompassRose rose_;
  int roseX_ = 0;
  int roseY_ = 0;
  int gridOriginX_ = 0;   // x of a meridian
  int gridOriginY_ = 0;   // y of a parallel
  int westMinutes_ = 0;   // longitude (minutes, west positive) of the meridian at gridOriginX_
  int northMinutes_ = 0;  // latitude (minutes, north positive) of the parallel at gridOriginY_
};

}  // namespace mkchart
