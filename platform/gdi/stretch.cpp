// SPDX-License-Identifier: MIT
// StretchBlt's copy. Each axis is mapped on its own: every destination pixel gets the
// source interval it covers, in 1/256 of a source pixel, clipped to the source bitmap.
// Shrinking averages that interval (so thin chart lines and soundings leave a trace
// instead of dropping out); enlarging takes the source pixel under the centre of the
// destination pixel, which repeats pixels; equal sizes copy one to one.
#include <algorithm>
#include <cstring>
#include <optional>

#include "gdi.h"

namespace gdi {
namespace {

constexpr int kOne = 256;  // weight of a whole source pixel

// The source pixels [first, last] that one destination pixel covers. `wFirst` and
// `wLast` weigh the partly covered end pixels (wLast is unused when first == last);
// the pixels between weigh kOne each; `total` is the sum of all weights.
struct Span {
  int dest;
  int first;
  int last;
  std::uint32_t wFirst;
  std::uint32_t wLast;
  std::uint32_t total;
};

std::vector<Span> MapAxis(int dPos, int dLen, int dLimit, int sPos, int sLen, int sLimit) {
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(std::clamp(dLen, 0, dLimit)));
  for (int d = 0; d < dLen; ++d) {
    const std::int64_t dest = std::int64_t{dPos} + d;
    if (dest < 0) continue;
    if (dest >= dLimit) break;
    if (sLen == dLen || sLen < dLen) {
      // One to one, or enlarging: the source pixel under the destination's centre.
      const std::int64_t s =
          sLen == dLen ? sPos + std::int64_t{d}
                       : sPos + (std::int64_t{2} * d + 1) * sLen / (std::int64_t{2} * dLen);
      if (s < 0 || s >= sLimit) continue;
      spans.push_back({static_cast<int>(dest), static_cast<int>(s), static_cast<int>(s), kOne,
                       0, kOne});
      continue;
    }
    // Shrinking: the interval [a, b) in 1/256 pixel units, clipped to the bitmap.
    std::int64_t a = std::int64_t{sPos} * kOne + std::int64_t{d} * sLen * kOne / dLen;
    std::int64_t b = std::int64_t{sPos} * kOne + std::int64_t{d + 1} * sLen * kOne / dLen;
    a = std::max<std::int64_t>(a, 0);
    b = std::min<std::int64_t>(b, std::int64_t{sLimit} * kOne);
    if (b <= a) continue;
    const int first = static_cast<int>(a / kOne);
    const int last = static_cast<int>((b - 1) / kOne);
    Span s{static_cast<int>(dest), first, last, 0, 0, static_cast<std::uint32_t>(b - a)};
    if (first == last) {
      s.wFirst = s.total;
    } else {
      s.wFirst = static_cast<std::uint32_t>(std::int64_t{first + 1} * kOne - a);
      s.wLast = static_cast<std::uint32_t>(b - std::int64_t{last} * kOne);
    }
    spans.push_back(s);
  }
  return spans;
}

// Three channels packed in one 64-bit word, 21 bits each, so that a run of pixels is
// summed with one addition a pixel. A field holds the sum of 8224 full pixels.
constexpr int kRun = 8192;
constexpr std::uint64_t kField = (std::uint64_t{1} << 21) - 1;
constexpr std::uint64_t Pack(Pixel p) {
  return std::uint64_t{Red(p)} | (std::uint64_t{Green(p)} << 21) |
         (std::uint64_t{Blue(p)} << 42);
}

struct PackedPalette {
  std::array<std::uint64_t, 256> entries;
  explicit PackedPalette(const Bitmap& b) {
    for (int i = 0; i < 256; ++i) entries[i] = Pack(b.palette[i]);
  }
};

// Sums each span of one source row into `out` (three channels a span, weights applied).
template <typename Load>
void SumRow(const std::vector<Span>& spans, Load load, std::uint64_t* out) {
  for (const Span& s : spans) {
    std::uint64_t r = 0, g = 0, b = 0;
    auto addWeighted = [&](int x, std::uint32_t w) {
      const std::uint64_t p = load(x);
      r += (p & kField) * w;
      g += ((p >> 21) & kField) * w;
      b += (p >> 42) * w;
    };
    addWeighted(s.first, s.wFirst);
    if (s.last > s.first) {
      addWeighted(s.last, s.wLast);
      for (int x = s.first + 1; x < s.last;) {
        const int end = std::min(s.last, x + kRun);
        std::uint64_t packed = 0;
        for (; x < end; ++x) packed += load(x);
        r += (packed & kField) * kOne;
        g += ((packed >> 21) & kField) * kOne;
        b += (packed >> 42) * kOne;
      }
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out += 3;
  }
}

void CopyOneToOne(Bitmap& dest, const std::vector<Span>& xs, const std::vector<Span>& ys,
                  const Bitmap& src) {
  if (xs.empty()) return;
  const int n = static_cast<int>(xs.size());
  const int sx = xs.front().first, dx = xs.front().dest;
  for (const Span& y : ys) {
    Pixel* to = dest.row32(y.dest) + dx;
    if (src.format == Format::Rgb32) {
      std::memcpy(to, src.row32(y.first) + sx, static_cast<std::size_t>(n) * sizeof(Pixel));
    } else {
      const std::uint8_t* from = src.row(y.first) + sx;
      for (int i = 0; i < n; ++i) to[i] = src.palette[from[i]];
    }
  }
}

}  // namespace

void StretchBitmap(Bitmap& dest, int xDest, int yDest, int wDest, int hDest, const Bitmap& src,
                   int xSrc, int ySrc, int wSrc, int hSrc) {
  if (dest.format != Format::Rgb32 || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return;
  const auto xs = MapAxis(xDest, wDest, dest.width, xSrc, wSrc, src.width);
  const auto ys = MapAxis(yDest, hDest, dest.height, ySrc, hSrc, src.height);
  if (xs.empty() || ys.empty()) return;

  // A one-to-one copy in both directions maps a contiguous block: copy it directly.
  if (wDest == wSrc && hDest == hSrc &&
      xs.back().first - xs.front().first == static_cast<int>(xs.size()) - 1) {
    CopyOneToOne(dest, xs, ys, src);
    return;
  }

  const std::size_t n = xs.size() * 3;
  std::vector<std::uint64_t> rowSums(n), acc(n);
  int summedRow = -1;
  std::optional<PackedPalette> pal;
  if (src.format == Format::Indexed8) pal.emplace(src);
  auto sumSourceRow = [&](int y) {
    if (y == summedRow) return;  // neighbouring destination rows share boundary rows
    summedRow = y;
    if (pal) {
      const std::uint8_t* row = src.row(y);
      SumRow(xs, [&](int x) { return pal->entries[row[x]]; }, rowSums.data());
    } else {
      const Pixel* row = src.row32(y);
      SumRow(xs, [&](int x) { return Pack(row[x]); }, rowSums.data());
    }
  };

  for (const Span& y : ys) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int sy = y.first; sy <= y.last; ++sy) {
      const std::uint64_t w = sy == y.first ? y.wFirst : sy == y.last ? y.wLast : kOne;
      sumSourceRow(sy);
      for (std::size_t i = 0; i < n; ++i) acc[i] += rowSums[i] * w;
    }
    Pixel* out = dest.row32(y.dest);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::uint64_t total = std::uint64_t{xs[i].total} * y.total;
      const auto channel = [&](int c) {
        return static_cast<std::uint8_t>((acc[i * 3 + c] + total / 2) / total);
      };
      out[xs[i].dest] = MakePixel(channel(0), channel(1), channel(2));
    }
  }
}

}  // namespace gdi
