// SPDX-License-Identifier: MIT
// StretchBlt's copy. Each axis is mapped on its own: every destination pixel gets the
// source interval it covers, in 1/256 of a source pixel, clipped to the source bitmap.
// Shrinking averages that interval (so thin chart lines and soundings leave a trace
// instead of dropping out); enlarging takes the source pixel under the centre of the
// destination pixel, which repeats pixels; equal sizes copy one to one.
#include <algorithm>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gdi.h"

namespace gdi {
namespace {

constexpr int kOne = 256;  // weight of a whole source pixel

// The source interval [a, b) that one destination pixel covers, in 1/256 pixel units,
// and the source pixels [first, last] it touches.
struct Span {
  int dest;
  int first;
  int last;
  std::int32_t a;
  std::int32_t b;
  std::uint32_t total() const { return static_cast<std::uint32_t>(b - a); }
  // The weight of source pixel x (first <= x <= last) in this span.
  std::uint32_t weight(int x) const {
    return static_cast<std::uint32_t>(std::min(b, (x + 1) * kOne) - std::max(a, x * kOne));
  }
};

std::vector<Span> MapAxis(int dPos, int dLen, int dLimit, int sPos, int sLen, int sLimit) {
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(std::clamp(dLen, 0, dLimit)));
  for (int d = 0; d < dLen; ++d) {
    const std::int64_t dest = std::int64_t{dPos} + d;
    if (dest < 0) continue;
    if (dest >= dLimit) break;
    std::int64_t a, b;
    if (sLen <= dLen) {
      // One to one, or enlarging: the source pixel under the destination's centre.
      const std::int64_t s =
          sLen == dLen ? sPos + std::int64_t{d}
                       : sPos + (std::int64_t{2} * d + 1) * sLen / (std::int64_t{2} * dLen);
      if (s < 0 || s >= sLimit) continue;
      a = s * kOne;
      b = a + kOne;
    } else {
      // Shrinking: the covered interval, clipped to the bitmap.
      a = std::int64_t{sPos} * kOne + std::int64_t{d} * sLen * kOne / dLen;
      b = std::int64_t{sPos} * kOne + std::int64_t{d + 1} * sLen * kOne / dLen;
      a = std::max<std::int64_t>(a, 0);
      b = std::min<std::int64_t>(b, std::int64_t{sLimit} * kOne);
      if (b <= a) continue;
    }
    spans.push_back({static_cast<int>(dest), static_cast<int>(a / kOne),
                     static_cast<int>((b - 1) / kOne), static_cast<std::int32_t>(a),
                     static_cast<std::int32_t>(b)});
  }
  return spans;
}

constexpr std::uint64_t SplitRb(Pixel p) { return Red(p) | (std::uint64_t{Blue(p)} << 32); }

// The averaging copy, band by band: a band is the source rows that one destination
// row covers. Each destination pixel keeps the weighted sum of its span in the source
// row read last; a band's total is that sum times the weight of the rows it held for,
// added whenever the sum changes. A new row is compared with the one before it sixteen
// bytes at a time and only the pixels that differ change the sums: in a scanned chart
// a row repeats the row above it but for a few pixels of a line or a sounding.
template <Format kFormat>
class Shrinker {
  static constexpr std::size_t kBpp = kFormat == Format::Indexed8 ? 1 : 4;

 public:
  Shrinker(const std::vector<Span>& xs, const Bitmap& src) : xs_(xs), src_(src), n_(xs.size()) {
    rb_.resize(n_);
    g_.resize(n_);
    accR_.resize(n_);
    accG_.resize(n_);
    accB_.resize(n_);
    since_.resize(n_);
    if (src.format == Format::Indexed8) {
      for (int i = 0; i < 256; ++i) {
        palRb_[i] = SplitRb(src.palette[i]);
        palG_[i] = Green(src.palette[i]);
      }
    }
    // Which spans each source pixel counts in, and with what weight.
    from_ = xs.front().first;
    to_ = xs.back().last + 1;
    for (const Span& sp : xs) {
      from_ = std::min(from_, sp.first);
      to_ = std::max(to_, sp.last + 1);
    }
    // Counted first, then laid out pixel by pixel.
    const std::size_t pixels = static_cast<std::size_t>(to_ - from_);
    firstShare_.assign(pixels + 1, 0);
    for (const Span& sp : xs)
      for (int x = sp.first; x <= sp.last; ++x) ++firstShare_[static_cast<std::size_t>(x - from_) + 1];
    for (std::size_t i = 0; i < pixels; ++i) firstShare_[i + 1] += firstShare_[i];
    shares_.resize(firstShare_[pixels]);
    std::vector<std::uint32_t> fill(firstShare_.begin(), firstShare_.end() - 1);
    for (std::size_t i = 0; i < n_; ++i)
      for (int x = xs[i].first; x <= xs[i].last; ++x)
        shares_[fill[static_cast<std::size_t>(x - from_)]++] = {static_cast<std::uint32_t>(i),
                                                                 xs[i].weight(x)};
  }

  void Band(const Span& y, Bitmap& dest) {
    std::fill(accR_.begin(), accR_.end(), 0);
    std::fill(accG_.begin(), accG_.end(), 0);
    std::fill(accB_.begin(), accB_.end(), 0);
    std::fill(since_.begin(), since_.end(), 0);
    std::uint32_t weight = 0;  // of the band's rows so far
    for (int sy = y.first; sy <= y.last; ++sy) {
      if (sy != row_) Read(sy, weight);
      weight += y.weight(sy);
    }
    Pixel* out = dest.row32(y.dest);
    for (std::size_t i = 0; i < n_; ++i) {
      Settle(i, weight);
      const std::uint64_t total = std::uint64_t{xs_[i].total()} * y.total();
      const auto avg = [&](std::uint64_t v) {
        return static_cast<std::uint8_t>((v + total / 2) / total);
      };
      out[xs_[i].dest] = MakePixel(avg(accR_[i]), avg(accG_[i]), avg(accB_[i]));
    }
  }

 private:
  struct Share {
    std::uint32_t span;
    std::uint32_t weight;
  };

  // Adds span i's sum for the rows since it last changed.
  void Settle(std::size_t i, std::uint32_t weight) {
    const std::uint64_t w = weight - since_[i];
    accR_[i] += (rb_[i] & 0xFFFFFFFFu) * w;
    accB_[i] += (rb_[i] >> 32) * w;
    accG_[i] += g_[i] * w;
    since_[i] = weight;
  }

  std::uint64_t RbAt(const std::uint8_t* row, int x) const {
    if constexpr (kBpp == 1) return palRb_[row[x]];
    else return SplitRb(reinterpret_cast<const Pixel*>(row)[x]);
  }
  std::uint64_t GAt(const std::uint8_t* row, int x) const {
    if constexpr (kBpp == 1) return palG_[row[x]];
    else return Green(reinterpret_cast<const Pixel*>(row)[x]);
  }

  // Makes row sy the current row.
  void Read(int sy, std::uint32_t weight) {
    const std::uint8_t* now = src_.row(sy);
    std::uint64_t* __restrict rb = rb_.data();
    std::uint64_t* __restrict g = g_.data();
    const Share* __restrict shares = shares_.data();
    const std::uint32_t* __restrict firstShare = firstShare_.data();
    if (row_ < 0) {
      for (int x = from_; x < to_; ++x) {
        const std::size_t at = static_cast<std::size_t>(x - from_);
        for (std::uint32_t k = firstShare[at]; k < firstShare[at + 1]; ++k) {
          rb[shares[k].span] += RbAt(now, x) * shares[k].weight;
          g[shares[k].span] += GAt(now, x) * shares[k].weight;
        }
      }
      row_ = sy;
      return;
    }
    const std::uint8_t* was = src_.row(row_);
    row_ = sy;
    std::uint32_t* __restrict since = since_.data();

    // Pixel x changed from its value in row `was` to its value in row `now`. The sums are
    // packed (red and blue in one word): the new value is added before the old is taken
    // away, so no field ever goes below zero or carries into the next.
    const auto change = [&](int x) {
      const std::uint64_t newRb = RbAt(now, x), oldRb = RbAt(was, x);
      const std::uint64_t newG = GAt(now, x), oldG = GAt(was, x);
      const std::size_t at = static_cast<std::size_t>(x - from_);
      for (std::uint32_t k = firstShare[at], end = firstShare[at + 1]; k < end; ++k) {
        const Share sh = shares[k];
        if (since[sh.span] != weight) Settle(sh.span, weight);
        rb[sh.span] = rb[sh.span] + newRb * sh.weight - oldRb * sh.weight;
        g[sh.span] = g[sh.span] + newG * sh.weight - oldG * sh.weight;
      }
    };

    const std::size_t begin = static_cast<std::size_t>(from_) * kBpp;
    const std::size_t end = static_cast<std::size_t>(to_) * kBpp;
    std::size_t at = begin;
#if defined(__SSE2__)
    const auto load = [](const std::uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; at + 64 <= end; at += 64) {
      // Most of a row is as it was: 64 bytes are compared at once before any detail.
      const __m128i e0 = _mm_cmpeq_epi8(load(now + at), load(was + at));
      const __m128i e1 = _mm_cmpeq_epi8(load(now + at + 16), load(was + at + 16));
      const __m128i e2 = _mm_cmpeq_epi8(load(now + at + 32), load(was + at + 32));
      const __m128i e3 = _mm_cmpeq_epi8(load(now + at + 48), load(was + at + 48));
      const __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
      if (_mm_movemask_epi8(all) == 0xFFFF) continue;
      std::uint64_t diff =
          ~(static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e0))) |
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e1))) << 16 |
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e2))) << 32 |
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e3))) << 48);
      while (diff) {
        const std::size_t byte = at + static_cast<std::size_t>(__builtin_ctzll(diff));
        const int x = static_cast<int>(byte / kBpp);
        change(x);
        // The pixel's other bytes need no second look.
        const std::size_t next = (static_cast<std::size_t>(x) + 1) * kBpp - at;
        diff = next >= 64 ? 0 : diff & ~((std::uint64_t{1} << next) - 1);
      }
    }
#endif
    for (; at < end; at += kBpp) {
      if (std::memcmp(now + at, was + at, kBpp) != 0) change(static_cast<int>(at / kBpp));
    }
  }

  const std::vector<Span>& xs_;
  const Bitmap& src_;
  const std::size_t n_;
  std::array<std::uint64_t, 256> palRb_{}, palG_{};
  std::vector<std::uint64_t> rb_, g_;  // each span's sum in the current row
  std::vector<std::uint64_t> accR_, accG_, accB_;
  std::vector<std::uint32_t> since_;  // band weight at which each sum was last settled
  std::vector<Share> shares_;
  std::vector<std::uint32_t> firstShare_;  // per source pixel from from_: its shares
  int from_ = 0, to_ = 0;
  int row_ = -1;  // the current row
};

void CopyOneToOne(Bitmap& dest, const std::vector<Span>& xs, const std::vector<Span>& ys,
                  const Bitmap& src) {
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

  if (src.format == Format::Indexed8) {
    Shrinker<Format::Indexed8> shrinker(xs, src);
    for (const Span& y : ys) shrinker.Band(y, dest);
  } else {
    Shrinker<Format::Rgb32> shrinker(xs, src);
    for (const Span& y : ys) shrinker.Band(y, dest);
  }
}

}  // namespace gdi
