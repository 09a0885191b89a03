// SPDX-License-Identifier: MIT
#include "msp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zarn::msp {
namespace {

constexpr std::uint64_t kHeaderBytes = 32;
constexpr std::uint8_t kWhiteByte = 0xFF;

enum class Version : std::uint8_t { One, Two };

struct Header {
  Version version = Version::One;
  std::uint16_t width = 0, height = 0;
  bool checksumOk = false;
};

Code ReadHeader(ByteReader& in, Header& h) {
  std::array<std::uint8_t, kHeaderBytes> bytes{};
  if (in.size() < 4 || in.size() < kHeaderBytes) {
    // Short: the key says whether it is a cut MSP file or something else.
    std::array<std::uint8_t, 4> key{};
    if (in.size() >= 4 && in.Seek(0) && in.Read(key) && std::memcmp(key.data(), "DanM", 4) != 0 &&
        std::memcmp(key.data(), "LinS", 4) != 0)
      return ZR_EFORMAT;
    return ZR_ETRUNCATED;
  }
  if (!in.Seek(0) || !in.Read(bytes)) return in.error();
  if (std::memcmp(bytes.data(), "DanM", 4) == 0)
    h.version = Version::One;
  else if (std::memcmp(bytes.data(), "LinS", 4) == 0)
    h.version = Version::Two;
  else
    return ZR_EFORMAT;
  const auto word = [&](int i) {
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  std::uint16_t sum = 0;
  for (int i = 0; i < 16; ++i) sum ^= word(i);
  h.width = word(2);
  h.height = word(3);
  h.checksumOk = sum == 0;
  return kOk;
}

// The end of the picture's data as the header (and, in version 2, the row table) gives
// it, checked against the file: kOk, ZR_ETRUNCATED, or ZR_ECORRUPT for a header whose
// checksum is bad and whose file does not end exactly there.
Code CheckData(ByteReader& in, const Header& h, std::size_t rowBytes) {
  const std::uint64_t size = in.size();
  const auto ends = [&](std::uint64_t end) -> Code {
    if (end == size) return kOk;
    if (!h.checksumOk) return ZR_ECORRUPT;
    return end > size ? ZR_ETRUNCATED : kOk;
  };
  if (h.version == Version::One) return ends(kHeaderBytes + std::uint64_t{h.height} * rowBytes);

  const std::uint64_t tableEnd = kHeaderBytes + std::uint64_t{h.height} * 2;
  if (tableEnd > size) return h.checksumOk ? ZR_ETRUNCATED : ZR_ECORRUPT;
  if (!in.Seek(kHeaderBytes)) return in.error();
  std::uint64_t end = tableEnd;
  for (int y = 0; y < h.height; ++y) {
    std::uint16_t length = 0;
    if (!in.U16LE(length)) return in.error();
    end += length;
  }
  return ends(end);
}

// One version 2 row: its codes in `codes`, the row's bytes into `row` (white first).
void ExpandRow(std::span<const std::uint8_t> codes, std::uint8_t* row, std::size_t rowBytes) {
  std::memset(row, kWhiteByte, rowBytes);
  std::size_t i = 0, x = 0;
  while (i < codes.size() && x < rowBytes) {
    const std::uint8_t op = codes[i++];
    if (op == 0) {
      if (codes.size() - i < 2) break;
      const std::size_t count = codes[i];
      const std::uint8_t value = codes[i + 1];
      i += 2;
      std::memset(row + x, value, std::min(count, rowBytes - x));
      x += count;
    } else {
      const std::size_t count = std::min<std::size_t>(op, codes.size() - i);
      std::memcpy(row + x, codes.data() + i, std::min(count, rowBytes - x));
      i += count;
      x += count;
    }
  }
}

// A row of bits, the leftmost pixel in the high bit, as indices 0 and 1.
void UnpackRow(const std::uint8_t* bits, int width, std::uint8_t* dest) {
  for (int x = 0; x < width; ++x) dest[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Header h;
  Code code = ReadHeader(in, h);
  if (code != kOk) return code;
  if (h.width == 0 || h.height == 0) return ZR_ECORRUPT;
  if (std::int64_t{h.width} * h.height > gdi::MaxBitmapBytes) return ZR_ETOOLARGE;
  const std::size_t rowBytes = (std::size_t{h.width} + 7) / 8;
  if ((code = CheckData(in, h, rowBytes)) != kOk) return code;

  // Every row is written below (or the bitmap is dropped), so it is not cleared first.
  auto bitmap = gdi::NewBitmapForOverwrite(h.width, h.height, gdi::Format::Indexed8);
  if (!bitmap) return ZR_ETOOLARGE;
  bitmap->palette.fill(gdi::MakePixel(0, 0, 0));
  bitmap->palette[1] = gdi::White;

  std::span<const std::uint8_t> bytes;
  if (h.version == Version::One) {
    if (!in.Seek(kHeaderBytes)) return in.error();
    for (int y = 0; y < h.height; ++y) {
      if (!in.View(rowBytes, bytes)) return in.error();
      UnpackRow(bytes.data(), h.width, bitmap->row(y));
    }
  } else {
    std::vector<std::uint16_t> lengths(h.height);
    if (!in.Seek(kHeaderBytes)) return in.error();
    for (auto& length : lengths)
      if (!in.U16LE(length)) return in.error();
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < h.height; ++y) {
      if (!in.View(lengths[y], bytes)) return in.error();
      ExpandRow(bytes, row.data(), rowBytes);
      UnpackRow(row.data(), h.width, bitmap->row(y));
    }
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::msp
