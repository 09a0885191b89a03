// SPDX-License-Identifier: MIT
#include "pic_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zarn_test {
namespace {

std::uint8_t LeastUsed(const std::uint8_t* p, std::size_t n) {
  std::array<std::size_t, 256> counts{};
  for (std::size_t i = 0; i < n; ++i) ++counts[p[i]];
  return static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
}

void PutRun(Bytes& out, std::uint8_t marker, std::size_t count, std::uint8_t value,
            std::size_t longFrom) {
  out.push_back(marker);
  if (count >= longFrom || count > 255) {
    out.push_back(0);
    AppendLe16(out, count);
  } else {
    out.push_back(static_cast<std::uint8_t>(count));
  }
  out.push_back(value);
}

}  // namespace

Bytes PackPicPixels(const PicParams& params, const std::vector<std::uint8_t>& pixels) {
  const std::size_t w = static_cast<std::size_t>(params.width);
  const std::size_t h = static_cast<std::size_t>(params.height);
  const int bits = params.bits;
  Bytes raw((w * h * static_cast<std::size_t>(bits * params.planes) + 7) / 8, 0);
  std::size_t bit = 0;  // position in the stream, from the first byte's high bit
  const unsigned mask = (1u << bits) - 1;
  for (int plane = 0; plane < params.planes; ++plane) {
    for (std::size_t r = 0; r < h; ++r) {
      const std::size_t y = h - 1 - r;  // bottom row first
      for (std::size_t x = 0; x < w; ++x, bit += static_cast<std::size_t>(bits)) {
        const unsigned value = (pixels[y * w + x] >> (plane * bits)) & mask;
        raw[bit / 8] = static_cast<std::uint8_t>(raw[bit / 8] | value << (8 - bits - bit % 8));
      }
    }
  }
  return raw;
}

Bytes PicHeader(const PicParams& params) {
  Bytes out;
  AppendLe16(out, 0x1234);
  AppendLe16(out, static_cast<std::uint32_t>(params.width));
  AppendLe16(out, static_cast<std::uint32_t>(params.height));
  AppendLe16(out, 0);
  AppendLe16(out, 0);
  out.push_back(static_cast<std::uint8_t>(((params.planes - 1) << 4) | params.bits));
  out.push_back(params.paletteFlag);
  out.push_back(params.videoMode);
  AppendLe16(out, params.paletteType);
  AppendLe16(out, params.palette.size());
  out.insert(out.end(), params.palette.begin(), params.palette.end());
  return out;
}

Bytes WritePic(const PicParams& params, const std::vector<std::uint8_t>& pixels) {
  const Bytes raw = PackPicPixels(params, pixels);
  Bytes out = PicHeader(params);
  if (!params.packed) {
    AppendLe16(out, 0);
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
  }
  // Bytes that hold the last pixel of a row, for runsEndAtRows.
  std::vector<bool> rowEnd(raw.size(), false);
  const std::size_t rowBits = static_cast<std::size_t>(params.width) * params.bits;
  for (std::size_t r = 0; r < static_cast<std::size_t>(params.height * params.planes); ++r)
    rowEnd[((r + 1) * rowBits - 1) / 8] = true;

  Bytes blocks;
  std::size_t count = 0;
  for (std::size_t start = 0; start < raw.size(); start += params.blockBytes, ++count) {
    const std::size_t end = std::min(raw.size(), start + params.blockBytes);
    const std::uint8_t marker = params.marker >= 0 ? static_cast<std::uint8_t>(params.marker)
                                                   : LeastUsed(&raw[start], end - start);
    Bytes body;
    for (std::size_t i = start; i < end;) {
      std::size_t j = i + 1;
      while (j < end && raw[j] == raw[i] && j - i < 65535 && !(params.runsEndAtRows && rowEnd[j - 1]))
        ++j;
      const std::size_t n = j - i;
      if (n >= params.shortestRun || raw[i] == marker) {
        // A literal byte equal to the marker goes as a run of one.
        PutRun(body, marker, n, raw[i], params.longFrom);
      } else {
        body.insert(body.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
                    raw.begin() + static_cast<std::ptrdiff_t>(j));
      }
      i = j;
    }
    if (body.size() + 5 > 65535) throw std::length_error("PC Paint block too large");
    AppendLe16(blocks, body.size() + 5);
    AppendLe16(blocks, end - start);
    blocks.push_back(marker);
    blocks.insert(blocks.end(), body.begin(), body.end());
  }
  if (count > 65535) throw std::length_error("too many PC Paint blocks");
  AppendLe16(out, count);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

}  // namespace zarn_test
