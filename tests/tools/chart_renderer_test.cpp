// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "chart_renderer.h"

namespace {

using mkchart::Canvas;
using mkchart::ChartLayout;

// A pixel's colour must depend only on where it is on the chart, never on which tile or
// window it is drawn in: then the tiles join without seams. Windows that cut across tile
// edges at odd offsets are compared with the tiles pixel for pixel.
TEST(ChartRenderer, TilesAreWindowsOntoOneDrawing) {
  const ChartLayout layout{3, 2};
  const mkchart::ChartRenderer renderer(layout, 11, "SEAMS___");
  std::vector<Canvas> tiles;
  std::set<int> colours;
  for (int r = 0; r < layout.rows; ++r)
    for (int c = 0; c < layout.cols; ++c) {
      tiles.push_back(renderer.renderTile(c, r));
      colours.insert(tiles.back().pixels.begin(), tiles.back().pixels.end());
    }
  ASSERT_GE(colours.size(), 6u) << "hardly anything drawn; the comparison below would prove little";

  const struct {
    int left, top, width, height;
  } windows[] = {
      {0, 0, layout.width(), layout.height()},  // the whole chart at once
      {301, 203, 1317, 555},                    // across every inner tile edge
      {637, 477, 7, 5},                         // a few pixels around a tile corner
      {3, 470, 1914, 19},                       // a strip along the horizontal edge
      {1277, 1, 6, 958},                        // a strip along a vertical edge
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(testing::Message() << "window " << w.left << "," << w.top << " " << w.width << "x" << w.height);
    const Canvas window = renderer.render(w.left, w.top, w.width, w.height);
    ASSERT_EQ(window.pixels.size(), static_cast<std::size_t>(w.width) * w.height);
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = w.top; y < w.top + w.height; ++y)
      for (int x = w.left; x < w.left + w.width; ++x) {
        const Canvas& tile = tiles[(y / ChartLayout::kTileHeight) * layout.cols + x / ChartLayout::kTileWidth];
        if (window.at(x, y) != tile.at(x, y) && differing++ == 0) firstX = x, firstY = y;
      }
    EXPECT_EQ(differing, 0) << "first at chart pixel (" << firstX << ", " << firstY << ")";
  }
}

}  // namespace
