// SPDX-License-Identifier: MIT
// StretchBlt's copy. Each axis is mapped on its own: every destination pixel gets the
// source interval it covers, in 1/256 of a source pixel, clipped to the source bitmap.
// Shrinking averages that interval (so thin chart lines and soundings leave a trace
// instead of dropping out); enlarging takes the source pixel under the centre of the
// destination pixel, which repeats pixels; equal sizes copy one to one.
#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// v / total rounded to the nearest (halves up), as a channel value. A 64-bit division
// costs tens of cycles, and there are three a destination pixel: this multiplies by the
// reciprocal instead and corrects the last unit, which keeps the result exact.
inline std::uint8_t DivRound(std::uint64_t v, std::uint64_t total, double reciprocal) {
  const std::uint64_t n = v + total / 2;
  std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(n) * reciprocal);
  if (q * total > n) --q;
  else if ((q + 1) * total <= n) ++q;
  return static_cast<std::uint8_t>(q);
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
      const double reciprocal = 1.0 / static_cast<double>(total);
      const auto avg = [&](std::uint64_t v) { return DivRound(v, total, reciprocal); };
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

// The charts' own case, made fast: a palette bitmap shrunk across, so that each source
// pixel counts in at most two neighbouring spans, into cells at most 31 pixels wide and
// high. The sums are packed two channels to a word (red and blue, green alone, 32 bits a
// channel): a row's span sum needs 21 bits, so a band's rows add up without overflow.
// A row compared with the one before it 64 bytes at a time (AVX2 where the processor has
// it); each pixel that changed moves its spans' sums by the difference of its colours.
// The band's total adds the sums of each whole row as they stand, and the two partly
// covered rows at its ends by their weights.
class PaletteShrinker {
 public:
  static constexpr int kMaxCell = 31;

  static bool Fits(const std::vector<Span>& xs, const std::vector<Span>& ys, const Bitmap& src) {
    if (src.format != Format::Indexed8 || xs.size() > 0xFFFF) return false;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (xs[i].last - xs[i].first + 1 > kMaxCell) return false;
      if (i > 0 && xs[i].a != xs[i - 1].b) return false;
    }
    for (const Span& y : ys)
      if (y.last - y.first + 1 > kMaxCell) return false;
    return true;
  }

  PaletteShrinker(const std::vector<Span>& xs, const Bitmap& src)
      : xs_(xs), src_(src), n_(xs.size()), from_(xs.front().first) {
    for (int i = 0; i < 256; ++i)
      pal_[i] = {Red(src.palette[i]) | (std::uint64_t{Blue(src.palette[i])} << 32),
                 Green(src.palette[i])};
    const std::size_t pixels = static_cast<std::size_t>(xs.back().last + 1 - from_);
    share_.assign(pixels, {});
    for (std::size_t i = xs.size(); i-- > 0;) {  // backwards: a shared pixel ends up first
      for (int x = xs[i].first; x <= xs[i].last; ++x) {
        Share& sh = share_[static_cast<std::size_t>(x - from_)];
        if (sh.w0 != 0 && sh.span == i + 1) sh.w1 = sh.w0;
        sh.span = static_cast<std::uint16_t>(i);
        sh.w0 = static_cast<std::uint16_t>(xs[i].weight(x));
      }
    }
    sums_.assign(n_ + 1, {});  // one spare: a pixel's second span may be touched with 0
    masks_.resize((pixels + 63) / 64);
    diff_ = HasAvx2() ? DiffRowAvx2 : DiffRow;
  }

  void Band(const Span& y, Bitmap& dest) {
    for (SpanSum& s : sums_) s.StartBand();
    wholeRows_ = 0;
    for (int sy = y.first; sy <= y.last; ++sy) {
      if (sy != row_) Read(sy);
      const std::uint32_t w = y.weight(sy);
      if (w == kOne) {
        ++wholeRows_;  // each span adds this row's sum when it next changes
        continue;
      }
      for (std::size_t i = 0; i < n_; ++i) {
        SpanSum& s = sums_[i];
        s.partR += (s.rb & 0xFFFFFFFFu) * w;
        s.partB += (s.rb >> 32) * w;
        s.partG += s.g * w;
      }
    }
    Pixel* out = dest.row32(y.dest);
    for (std::size_t i = 0; i < n_; ++i) {
      SpanSum& s = sums_[i];
      s.Settle(wholeRows_);
      const std::uint64_t total = std::uint64_t{xs_[i].total()} * y.total();
      const double reciprocal = 1.0 / static_cast<double>(total);
      const auto avg = [&](std::uint64_t whole, std::uint64_t part) {
        return DivRound(whole * kOne + part, total, reciprocal);
      };
      out[xs_[i].dest] = MakePixel(avg(s.wholeRb & 0xFFFFFFFFu, s.partR), avg(s.wholeG, s.partG),
                                   avg(s.wholeRb >> 32, s.partB));
    }
  }

 private:
  struct Colour {
    std::uint64_t rb;  // red, and blue 32 bits up
    std::uint64_t g;
  };

  // One span's sums: in the current row, and over the band so far.
  struct SpanSum {
    std::uint64_t rb = 0, g = 0;            // in the current row
    std::uint64_t wholeRb = 0, wholeG = 0;  // the band's whole rows, added up
    std::uint64_t partR = 0, partG = 0, partB = 0;  // its partly covered rows, weighed
    std::uint32_t since = 0;  // whole rows of the band when this sum last settled

    void StartBand() {
      wholeRb = wholeG = partR = partG = partB = 0;
      since = 0;
    }
    // Adds the current row's sum for the whole rows since it last changed.
    void Settle(std::uint32_t rows) {
      wholeRb += rb * (rows - since);
      wholeG += g * (rows - since);
      since = rows;
    }
  };

  struct Share {
    std::uint16_t span = 0;  // the first span the pixel counts in
    std::uint16_t w0 = 0;    // its weight there
    std::uint16_t w1 = 0;    // and in the next span (0: none)
  };

  static bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
  }

  // One bit a byte for the bytes of a and b that differ, 64 bytes to a mask.
  static bool DiffRow(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                      std::uint64_t* masks) {
    std::size_t at = 0, k = 0;
    std::uint64_t any = 0;
#if defined(__SSE2__)
    for (; at + 64 <= n; at += 64, ++k) {
      std::uint64_t equal = 0;
      for (int part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at + 16 * part));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 16 * part));
        equal |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))}
                 << (16 * part);
      }
      masks[k] = ~equal;
      any |= masks[k];
    }
#endif
    return DiffTail(a, b, n, at, k, masks) | any;
  }

#if defined(__x86_64__) || defined(__i386__)
  __attribute__((target("avx2"))) static bool DiffRowAvx2(const std::uint8_t* a,
                                                           const std::uint8_t* b, std::size_t n,
                                                           std::uint64_t* masks) {
    std::size_t at = 0, k = 0;
    std::uint64_t any = 0;
    for (; at + 64 <= n; at += 64, ++k) {
      const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at));
      const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at));
      const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at + 32));
      const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + 32));
      const std::uint64_t lo =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, y0)));
      const std::uint64_t hi =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, y1)));
      masks[k] = ~(lo | hi << 32);
      any |= masks[k];
    }
    return DiffTail(a, b, n, at, k, masks) | any;
  }
#else
  static constexpr auto DiffRowAvx2 = DiffRow;
#endif

  // The last, partial chunk; true when it differs.
  static bool DiffTail(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                       std::size_t at, std::size_t k, std::uint64_t* masks) {
    std::uint64_t any = 0;
    for (; at < n; at += 64, ++k) {
      std::uint64_t m = 0;
      for (std::size_t i = 0; i < 64 && at + i < n; ++i)
        if (a[at + i] != b[at + i]) m |= std::uint64_t{1} << i;
      masks[k] = m;
      any |= m;
    }
    return any != 0;
  }

  // Makes row sy the row the span sums stand for.
  void Read(int sy) {
    const std::uint8_t* now = src_.row(sy) + from_;
    const Share* share = share_.data();
    SpanSum* sums = sums_.data();
    const Colour* pal = pal_.data();
    const std::size_t pixels = share_.size();
    if (row_ < 0) {
      for (std::size_t i = 0; i < pixels; ++i) {
        const Share sh = share[i];
        const Colour c = pal[now[i]];
        sums[sh.span].rb += c.rb * sh.w0;
        sums[sh.span].g += c.g * sh.w0;
        sums[sh.span + 1].rb += c.rb * sh.w1;
        sums[sh.span + 1].g += c.g * sh.w1;
      }
      row_ = sy;
      return;
    }
    const std::uint8_t* was = src_.row(row_) + from_;
    row_ = sy;
    if (!diff_(now, was, pixels, masks_.data())) return;  // the same row again
    // Unsigned arithmetic wraps: adding the difference of two colours gives the new sum
    // exactly, whatever its sign.
    const std::uint32_t rows = wholeRows_;
    const std::uint64_t* masks = masks_.data();
    for (std::size_t k = 0, chunks = masks_.size(); k < chunks; ++k) {
      for (std::uint64_t m = masks[k]; m != 0; m &= m - 1) {
        const std::size_t i = k * 64 + static_cast<std::size_t>(__builtin_ctzll(m));
        const Share sh = share[i];
        const Colour added = pal[now[i]], taken = pal[was[i]];
        const std::uint64_t dRb = added.rb - taken.rb, dG = added.g - taken.g;
        SpanSum& first = sums[sh.span];
        if (first.since != rows) first.Settle(rows);
        first.rb += dRb * sh.w0;
        first.g += dG * sh.w0;
        if (sh.w1 != 0) {
          SpanSum& second = sums[sh.span + 1];
          if (second.since != rows) second.Settle(rows);
          second.rb += dRb * sh.w1;
          second.g += dG * sh.w1;
        }
      }
    }
  }

  const std::vector<Span>& xs_;
  const Bitmap& src_;
  const std::size_t n_;
  const int from_;
  std::array<Colour, 256> pal_{};
  std::vector<Share> share_;   // per source pixel from from_
  std::vector<SpanSum> sums_;  // per span
  std::vector<std::uint64_t> masks_;
  std::uint32_t wholeRows_ = 0;  // whole rows of the band so far
  bool (*diff_)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint64_t*) = nullptr;
  int row_ = -1;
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

// Source pixels from which a shrink is split between two threads, each taking half
// of the destination's columns: a few milliseconds of work, against the tenth of one
// that starting and joining a thread costs. A 2560 x 1920 window or a chart's strip of
// 240 rows is split; a 640 x 480 tile is not.
constexpr std::int64_t kParallelPixels = std::int64_t{1} << 21;

// Runs `shrink` over the destination's columns: all at once, or the right half on a
// helper thread while this thread does the left half. Each half writes only its own
// columns of the destination, and the result does not depend on the split.
template <typename Shrink>
void ShrinkColumns(const std::vector<Span>& xs, std::int64_t sourcePixels, Shrink shrink) {
  static const bool twoCores = std::thread::hardware_concurrency() >= 2;
  if (!twoCores || sourcePixels < kParallelPixels || xs.size() < 64) {
    shrink(xs);
    return;
  }
  const auto middle = xs.begin() + static_cast<std::ptrdiff_t>(xs.size() / 2);
  const std::vector<Span> left(xs.begin(), middle), right(middle, xs.end());
  std::exception_ptr failed;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        shrink(right);
      } catch (...) {
        failed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    shrink(xs);  // no thread to be had: all of it here
    return;
  }
  try {
    shrink(left);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failed) std::rethrow_exception(failed);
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

  const std::int64_t sourcePixels = std::int64_t{xs.back().last - xs.front().first + 1} *
                                    (ys.back().last - ys.front().first + 1);
  const bool palette = PaletteShrinker::Fits(xs, ys, src);
  ShrinkColumns(xs, sourcePixels, [&](const std::vector<Span>& columns) {
    if (palette) {
      PaletteShrinker shrinker(columns, src);
      for (const Span& y : ys) shrinker.Band(y, dest);
    } else if (src.format == Format::Indexed8) {
      Shrinker<Format::Indexed8> shrinker(columns, src);
      for (const Span& y : ys) shrinker.Band(y, dest);
    } else {
      Shrinker<Format::Rgb32> shrinker(columns, src);
      for (const Span& y : ys) shrinker.Band(y, dest);
    }
  });
}

}  // namespace gdi
