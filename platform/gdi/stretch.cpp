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

// Three channels packed in one word, 21 bits each, so that a run of pixels is summed
// with one addition a pixel; a field holds the sum of 8224 pixels.
constexpr int kPackedRun = 8192;
constexpr std::uint64_t kField = (std::uint64_t{1} << 21) - 1;
constexpr std::uint64_t Pack(Pixel p) {
  return std::uint64_t{Red(p)} | (std::uint64_t{Green(p)} << 21) |
         (std::uint64_t{Blue(p)} << 42);
}
// The red and blue of a packed sum, as SplitRb lays them out.
constexpr std::uint64_t SplitPacked(std::uint64_t packed) {
  return (packed & kField) | ((packed >> 42) << 32);
}

// The shrinking copy, band by band: a band is the source rows one destination row
// covers. Each destination pixel keeps the weighted sum of its span in the row read last,
// and that sum is added to the band's total, times the rows' weight, only when it
// changes. A source row is compared with the one before it sixteen bytes at a time, and
// only the spans under a changed block are summed again: a scanned chart's rows mostly
// repeat the row above them but for a line or a sounding.
class Shrinker {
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
        palPacked_[i] = Pack(src.palette[i]);
      }
    }
    // The bytes the spans read, cut into blocks, and the spans under each block.
    const std::size_t bpp = src.format == Format::Indexed8 ? 1 : 4;
    begin_ = static_cast<std::size_t>(xs.front().first) * bpp;
    end_ = static_cast<std::size_t>(xs.back().last + 1) * bpp;
    for (const Span& s : xs) {
      begin_ = std::min(begin_, static_cast<std::size_t>(s.first) * bpp);
      end_ = std::max(end_, static_cast<std::size_t>(s.last + 1) * bpp);
    }
    for (std::size_t at = begin_; at < end_; at += kBlock) {
      const int x0 = static_cast<int>(at / bpp);
      const int x1 = static_cast<int>((std::min(at + kBlock, end_) - 1) / bpp);
      std::size_t lo = n_, hi = 0;
      for (std::size_t i = 0; i < n_; ++i) {
        if (xs[i].last >= x0 && xs[i].first <= x1) {
          lo = std::min(lo, i);
          hi = std::max(hi, i);
        }
      }
      blockSpans_.push_back({lo, hi});
    }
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
  static constexpr std::size_t kBlock = 16;

  // Adds span i's current sum for the rows since it last changed.
  void Settle(std::size_t i, std::uint32_t weight) {
    const std::uint64_t w = weight - since_[i];
    accR_[i] += (rb_[i] & 0xFFFFFFFFu) * w;
    accB_[i] += (rb_[i] >> 32) * w;
    accG_[i] += g_[i] * w;
    since_[i] = weight;
  }

  void Resum(std::size_t i, int sy, std::uint32_t weight) {
    Settle(i, weight);
    const Span& s = xs_[i];
    std::uint64_t rb = 0, g = 0;
    if (src_.format == Format::Indexed8) {
      const std::uint8_t* row = src_.row(sy);
      rb = palRb_[row[s.first]] * s.weight(s.first);
      g = palG_[row[s.first]] * s.weight(s.first);
      if (s.last > s.first) {
        // The whole pixels between, three channels to a word (see Pack).
        std::uint64_t inner = 0;
        for (int x = s.first + 1; x < s.last;) {
          const int end = std::min(s.last, x + kPackedRun);
          std::uint64_t packed = 0;
          for (; x < end; ++x) packed += palPacked_[row[x]];
          inner += SplitPacked(packed);
          g += ((packed >> 21) & kField) * kOne;
        }
        rb += inner * kOne + palRb_[row[s.last]] * s.weight(s.last);
        g += palG_[row[s.last]] * s.weight(s.last);
      }
    } else {
      const Pixel* row = src_.row32(sy);
      for (int x = s.first; x <= s.last; ++x) {
        rb += SplitRb(row[x]) * s.weight(x);
        g += std::uint64_t{Green(row[x])} * s.weight(x);
      }
    }
    rb_[i] = rb;
    g_[i] = g;
  }

  // Makes row sy the current row: the spans under blocks that differ from the row read
  // before are summed again (all of them for the first row).
  void Read(int sy, std::uint32_t weight) {
    const std::uint8_t* now = src_.row(sy) + begin_;
    const std::uint8_t* was = row_ >= 0 ? src_.row(row_) + begin_ : nullptr;
    const std::size_t bytes = end_ - begin_;
    row_ = sy;
    if (was && std::memcmp(now, was, bytes) == 0) return;
    std::size_t done = 0;  // spans below this index are up to date
    for (std::size_t k0 = 0; k0 < blockSpans_.size(); k0 += 64) {
      std::uint64_t changed = was ? ChangedBlocks(now, was, bytes, k0) : ~std::uint64_t{0};
      while (changed) {
        const std::size_t k = k0 + static_cast<std::size_t>(__builtin_ctzll(changed));
        changed &= changed - 1;
        if (k >= blockSpans_.size()) break;
        for (std::size_t i = std::max(done, blockSpans_[k].first); i <= blockSpans_[k].second; ++i)
          Resum(i, sy, weight);
        done = std::max(done, blockSpans_[k].second + 1);
      }
    }
  }

  // A bit for each of the (up to 64) blocks from block k0 on that differ.
  static std::uint64_t ChangedBlocks(const std::uint8_t* now, const std::uint8_t* was,
                                     std::size_t bytes, std::size_t k0) {
    std::uint64_t mask = 0;
    const std::size_t first = k0 * kBlock, last = std::min(bytes, first + 64 * kBlock);
    std::size_t at = first;
#if defined(__SSE2__)
    for (; at + kBlock <= last; at += kBlock) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + at));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(was + at));
      const std::uint64_t differs = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF;
      mask |= differs << ((at - first) / kBlock);
    }
#endif
    for (; at < last; at += kBlock) {
      const std::size_t n = std::min(kBlock, last - at);
      if (std::memcmp(now + at, was + at, n) != 0) mask |= std::uint64_t{1} << ((at - first) / kBlock);
    }
    return mask;
  }

  const std::vector<Span>& xs_;
  const Bitmap& src_;
  const std::size_t n_;
  std::array<std::uint64_t, 256> palRb_{}, palG_{}, palPacked_{};
  std::vector<std::uint64_t> rb_, g_;  // each span's sum in the current row
  std::vector<std::uint64_t> accR_, accG_, accB_;
  std::vector<std::uint32_t> since_;
  std::vector<std::pair<std::size_t, std::size_t>> blockSpans_;
  std::size_t begin_ = 0, end_ = 0;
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

  Shrinker shrinker(xs, src);
  for (const Span& y : ys) shrinker.Band(y, dest);
}

}  // namespace gdi
