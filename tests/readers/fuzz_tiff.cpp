// SPDX-License-Identifier: MIT
// libFuzzer entry: the TIFF window reader fed from memory. The input's first 8 bytes
// choose a window and whether it is split between two threads; the rest is the file.
// The window is read, then the overview's strip across the top (wider than the image)
// and a window across the top-left corner, all on one Image as a thread's kept image
// reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "tiff.h"

namespace {

// Every pixel of a window outside the image is white; reading each one also shows a
// short bitmap to the address sanitizer.
void Check(const gdi::Bitmap& b, int x, int y, int w, int h, const zarn::tiff::Layout& l) {
  if (b.width != w || b.height != h) __builtin_trap();
  unsigned sum = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const gdi::Pixel p = b.at(c, r);
      const std::int64_t ix = std::int64_t{x} + c, iy = std::int64_t{y} + r;
      const bool inside = ix >= 0 && iy >= 0 && ix < l.width && iy < l.height;
      if (!inside && p != gdi::White) __builtin_trap();
      sum += p;
    }
  __asm__ volatile("" : : "r"(sum) : "memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  zarn::tiff::Image image;
  if (image.Open(std::span<const std::uint8_t>(data + 8, size - 8)) != zarn::kOk) return 0;
  image.SetParallelBytes((data[7] & 1) ? 0 : std::numeric_limits<std::uint64_t>::max());
  const zarn::tiff::Layout& l = image.layout();
  const int width = static_cast<int>(std::min<std::uint32_t>(l.width, 1 << 20));
  const int height = static_cast<int>(std::min<std::uint32_t>(l.height, 1 << 20));
  // A corner from a little before the image to a little past it, a size up to 256 x 256.
  const int x = static_cast<int>((data[0] | data[1] << 8) % (width + 64)) - 32;
  const int y = static_cast<int>((data[2] | data[3] << 8) % (height + 64)) - 32;
  const int w = 1 + data[4], h = 1 + data[5];
  const struct {
    int x, y, w, h;
  } windows[] = {
      {x, y, w, h},
      {0, 0, std::min(width, 1024) + 17, 64},
      {-3, -3, 40, 40},
  };
  for (const auto& v : windows) {
    std::unique_ptr<gdi::Bitmap> bitmap;
    if (image.ReadWindow(v.x, v.y, v.w, v.h, bitmap) != zarn::kOk) continue;
    if (!bitmap) __builtin_trap();
    Check(*bitmap, v.x, v.y, v.w, v.h, l);
  }
  return 0;
}
