// SPDX-License-Identifier: MIT
// One tile's pixels addressed in whole-chart coordinates; drawing outside the tile is
// clipped, so a shape that straddles tiles is drawn by each of them in turn.
#pragma once

#include <cstdint>
#include <vector>

namespace mkchart {

struct Canvas {
  int originX = 0;  // chart coordinates of the tile's top-left pixel
  int originY = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool contains(int x, int y) const {
    return x >= originX && y >= originY && x < originX + width && y < originY + height;
  }
  void put(int x, int y, std::uint8_t colour) {
    if (contains(x, y)) pixels[static_cast<std::size_t>(y - originY) * width + (x - originX)] = colour;
  }
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y - originY) * width + (x - originX)];
  }
  // Does the rectangle [x0, x1) x [y0, y1) touch this tile?
  bool overlaps(int x0, int y0, int x1, int y1) const {
    return x1 > originX && y1 > originY && x0 < originX + width && y0 < originY + height;
  }
};

}  // namespace mkchart
