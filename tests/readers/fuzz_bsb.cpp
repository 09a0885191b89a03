// SPDX-License-Identifier: MIT
// libFuzzer entry: the BSB reader fed from memory, as ReadKAP feeds it from a file: the
// header and row index, then windows as the overview and a viewer ask for them, the
// band kept between them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bsb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarn::bsb::MemorySource source({data, size});
  zarn::bsb::Chart chart;
  if (chart.Open(source) != zarn::kOk) return 0;
  const int w = chart.width(), h = chart.height();
  const struct {
    int x, y, w, h;
  } windows[] = {
      // A row in the middle first: without a valid table it is found by the scan.
      {w / 2, h / 3, 64, 1},  {0, 0, 256, 192}, {w - 100, h - 50, 256, 192},
      {0, 0, 256, 192},       {-10, h / 3, 300, 400}, {w - 1, 0, 1, h < 2000 ? h : 2000},
  };
  const int colours = 1 << chart.header().depth;
  for (const auto& win : windows) {
    std::unique_ptr<gdi::Bitmap> bitmap;
    if (chart.ReadWindow(source, win.x, win.y, win.w, win.h, bitmap) != zarn::kOk) continue;
    if (bitmap->width != win.w || bitmap->height != win.h) __builtin_trap();
    // Every pixel is a colour of the chart or, outside it, white; reading each one also
    // shows a short bitmap to the address sanitizer.
    for (int y = 0; y < bitmap->height; ++y) {
      const std::uint8_t* row = bitmap->row(y);
      for (int x = 0; x < bitmap->width; ++x) {
        const bool inside = win.x + x >= 0 && win.x + x < w && win.y + y >= 0 && win.y + y < h;
        if (inside ? row[x] >= colours : row[x] != zarn::bsb::kOutside) __builtin_trap();
      }
    }
  }
  return 0;
}
