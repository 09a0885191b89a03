// SPDX-License-Identifier: MIT
#include "hrz.h"

#include <algorithm>
#include <array>
#include <span>

namespace zarn::hrz {
namespace {

// Every byte's 8-bit sample.
constexpr std::array<std::uint8_t, 256> MakeScale() {
  std::array<std::uint8_t, 256> scale{};
  for (int v = 0; v < 256; ++v) scale[v] = static_cast<std::uint8_t>((std::min(v, 63) * 255 + 31) / 63);
  return scale;
}
constexpr std::array<std::uint8_t, 256> kScale = MakeScale();

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  if (in.size() < kFileBytes) return ZR_ETRUNCATED;
  if (in.size() > kFileBytes) return ZR_EFORMAT;
  if (!in.Seek(0)) return in.error();
  std::unique_ptr<gdi::Bitmap> bitmap = gdi::NewBitmapForOverwrite(kWidth, kHeight, gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  for (int y = 0; y < kHeight; ++y) {
    std::span<const std::uint8_t> row;
    if (!in.View(static_cast<std::size_t>(kWidth) * 3, row)) return in.error();
    gdi::Pixel* dest = bitmap->row32(y);
    for (int x = 0; x < kWidth; ++x)
      dest[x] = gdi::MakePixel(kScale[row[3 * x]], kScale[row[3 * x + 1]], kScale[row[3 * x + 2]]);
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::hrz
