// SPDX-License-Identifier: MIT
#include "ras.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zarn::ras {
namespace {

constexpr std::uint32_t kMagic = 0x59A66A95;
constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint32_t kTypeOld = 0, kTypeStandard = 1, kTypeByteEncoded = 2, kTypeRgb = 3;
constexpr std::uint32_t kMapNone = 0, kMapEqualRgb = 1;
constexpr std::uint8_t kEscape = 0x80;
constexpr std::uint64_t kMaxRun = 256;  // 0x80 0xFF v

struct Header {
  std::uint32_t width = 0, height = 0, depth = 0, length = 0, type = 0, mapType = 0,
                mapLength = 0;
};

// The pixel data as it was before encoding: one stream over all rows, drawn from the
// rest of the reader a buffer at a time. Fill takes the next n bytes and fails when the
// data ends first; a run longer than asked for is kept for the next call.
class Stream : public ByteStream {
 public:
  Stream(ByteReader& in, bool encoded) : ByteStream(in), encoded_(encoded) {}

  bool Fill(std::uint8_t* dest, std::size_t n) {
    while (n > 0) {
      if (run_ > 0) {
        const std::size_t k = std::min<std::size_t>(n, run_);
        std::memset(dest, value_, k);
        dest += k;
        n -= k;
        run_ -= k;
        continue;
      }
      if (!encoded_) return Take(dest, n);
      std::uint8_t b = 0;
      if (!Next(b)) return false;
      if (b != kEscape) {
        *dest++ = b;
        --n;
        continue;
      }
      std::uint8_t count = 0;
      if (!Next(count)) return false;
      if (count == 0) {
        *dest++ = kEscape;
        --n;
        continue;
      }
      if (!Next(value_)) return false;
      run_ = std::size_t{count} + 1;
    }
    return true;
  }

 private:
  const bool encoded_;
  std::size_t run_ = 0;
  std::uint8_t value_ = 0;
};

Code ReadHeader(ByteReader& in, Header& h) {
  if (in.size() == 0) return ZR_ETRUNCATED;
  std::uint32_t magic = 0;
  if (in.size() < 4) return ZR_ETRUNCATED;
  if (!in.Seek(0) || !in.U32BE(magic)) return in.error();
  if (magic != kMagic) return ZR_EFORMAT;
  if (in.size() < kHeaderSize) return ZR_ETRUNCATED;
  const bool ok = in.U32BE(h.width) && in.U32BE(h.height) && in.U32BE(h.depth) &&
                  in.U32BE(h.length) && in.U32BE(h.type) && in.U32BE(h.mapType) &&
                  in.U32BE(h.mapLength);
  return ok ? kOk : in.error();
}

Code CheckHeader(const Header& h) {
  if (h.type != kTypeOld && h.type != kTypeStandard && h.type != kTypeByteEncoded &&
      h.type != kTypeRgb)
    return ZR_EUNSUPPORTED;
  if (h.mapType != kMapNone && h.mapType != kMapEqualRgb) return ZR_EUNSUPPORTED;
  if (h.depth != 1 && h.depth != 4 && h.depth != 8 && h.depth != 24 && h.depth != 32)
    return ZR_EUNSUPPORTED;
  if (h.width == 0 || h.height == 0) return ZR_ECORRUPT;
  if (h.depth <= 8 && h.mapType == kMapEqualRgb &&
      (h.mapLength % 3 != 0 || h.mapLength > 3 * 256))
    return ZR_ECORRUPT;
  const std::uint64_t pixelBytes = h.depth <= 8 ? 1 : 4;
  if (h.width > static_cast<std::uint32_t>(gdi::MaxBitmapSide) ||
      h.height > static_cast<std::uint32_t>(gdi::MaxBitmapSide) ||
      std::uint64_t{h.width} * h.height * pixelBytes >
          static_cast<std::uint64_t>(gdi::MaxBitmapBytes))
    return ZR_ETOOLARGE;
  return kOk;
}

std::size_t RowBytes(const Header& h) {
  return static_cast<std::size_t>((std::uint64_t{h.width} * h.depth + 15) / 16 * 2);
}

void FillPalette(const Header& h, const std::vector<std::uint8_t>& map,
                 std::array<gdi::Pixel, 256>& palette) {
  palette.fill(gdi::MakePixel(0, 0, 0));
  const std::size_t colours = map.size() / 3;
  if (colours > 0) {
    for (std::size_t i = 0; i < colours; ++i)
      palette[i] = gdi::MakePixel(map[i], map[colours + i], map[2 * colours + i]);
  } else if (h.depth == 1) {
    palette[0] = gdi::White;
    palette[1] = gdi::MakePixel(0, 0, 0);
  } else {
    const int levels = 1 << h.depth;
    const int step = 255 / (levels - 1);
    for (int i = 0; i < levels; ++i) {
      const auto v = static_cast<std::uint8_t>(i * step);
      palette[static_cast<std::size_t>(i)] = gdi::MakePixel(v, v, v);
    }
  }
}

void ConvertRow(const Header& h, const std::uint8_t* src, gdi::Bitmap& bitmap, int y) {
  const int width = bitmap.width;
  switch (h.depth) {
    case 1: {
      std::uint8_t* dest = bitmap.row(y);
      for (int x = 0; x < width; ++x) dest[x] = (src[x >> 3] >> (7 - (x & 7))) & 1u;
      break;
    }
    case 4: {
      std::uint8_t* dest = bitmap.row(y);
      for (int x = 0; x < width; ++x)
        dest[x] = (x & 1) != 0 ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
      break;
    }
    case 8:
      std::memcpy(bitmap.row(y), src, static_cast<std::size_t>(width));
      break;
    default: {
      // B, G, R (R, G, B in type 3), after a pad byte at 32 bits.
      const bool rgb = h.type == kTypeRgb;
      const std::size_t step = h.depth / 8;
      const std::uint8_t* p = src + (step - 3);
      gdi::Pixel* dest = bitmap.row32(y);
      for (int x = 0; x < width; ++x, p += step)
        dest[x] = rgb ? gdi::MakePixel(p[0], p[1], p[2]) : gdi::MakePixel(p[2], p[1], p[0]);
      break;
    }
  }
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Header h;
  Code code = ReadHeader(in, h);
  if (code == kOk) code = CheckHeader(h);
  if (code != kOk) return code;

  const std::uint64_t mapLength = h.mapType == kMapNone ? 0 : h.mapLength;
  if (in.size() - kHeaderSize < mapLength) return ZR_ETRUNCATED;
  std::vector<std::uint8_t> map;
  if (h.depth <= 8) {
    map.resize(static_cast<std::size_t>(mapLength));
    if (!in.Read(map)) return in.error();
  } else if (!in.Skip(mapLength)) {
    return in.error();
  }

  const std::size_t rowBytes = RowBytes(h);
  const std::uint64_t pictureBytes = std::uint64_t{rowBytes} * h.height;
  const std::uint64_t data = in.remaining();
  const bool encoded = h.type == kTypeByteEncoded;
  const std::uint64_t most = encoded ? data / 3 * kMaxRun + data % 3 : data;
  if (pictureBytes > most) return ZR_ETRUNCATED;

  const bool indexed = h.depth <= 8;
  auto bitmap = gdi::NewBitmapForOverwrite(static_cast<int>(h.width), static_cast<int>(h.height),
                                           indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed) FillPalette(h, map, bitmap->palette);

  Stream stream(in, encoded);
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < bitmap->height; ++y) {
    if (!stream.Fill(row.data(), row.size()))
      return in.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED;
    ConvertRow(h, row.data(), *bitmap, y);
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::ras
