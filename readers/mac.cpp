// SPDX-License-Identifier: MIT
#include "mac.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "packbits.h"

namespace zarn::mac {
namespace {

constexpr int kWidth = 576;
constexpr int kHeight = 720;
constexpr std::size_t kRowBytes = kWidth / 8;
constexpr std::uint64_t kMacBinarySize = 128;
constexpr std::uint64_t kHeaderSize = 512;
constexpr std::uint64_t kPictureBytes = kRowBytes * kHeight;
constexpr std::uint64_t kMaxRun = 128;  // two bytes: a count of -127 and its byte

// Each byte of a row as its eight pixels, 0 (white) or 1 (black), leftmost first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kPixelsOfByte = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit)
      table[static_cast<std::size_t>(b)][static_cast<std::size_t>(bit)] = (b >> (7 - bit)) & 1;
  return table;
}();

bool ValidVersion(const std::uint8_t* word) {
  return word[0] == 0 && word[1] == 0 && word[2] == 0 &&
         (word[3] == 0 || word[3] == 2 || word[3] == 3);
}

// The file's first bytes (as many as there are, up to 132) show whether a MacBinary
// header comes first, and whether the file is a MacPaint picture at all.
Code FindHeader(const std::uint8_t* head, std::size_t size, std::uint64_t& start) {
  const bool macBinaryFields = size >= kMacBinarySize && head[0] == 0 && head[1] >= 1 &&
                               head[1] <= 63;
  const bool paintType = macBinaryFields && std::memcmp(head + 65, "PNTG", 4) == 0;
  if (macBinaryFields && size >= kMacBinarySize + 4 && ValidVersion(head + kMacBinarySize)) {
    start = kMacBinarySize;
    return kOk;
  }
  if (paintType) {
    start = kMacBinarySize;
    return kOk;
  }
  if (size < 4) return ZR_ETRUNCATED;
  start = 0;
  return ValidVersion(head) ? kOk : ZR_EFORMAT;
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  if (in.size() == 0) return ZR_ETRUNCATED;
  std::array<std::uint8_t, kMacBinarySize + 4> head{};
  const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), head.size()));
  if (!in.Seek(0) || !in.Read(std::span(head.data(), headSize))) return in.error();
  std::uint64_t start = 0;
  if (const Code code = FindHeader(head.data(), headSize, start); code != kOk) return code;

  const std::uint64_t dataStart = start + kHeaderSize;
  if (in.size() < dataStart) return ZR_ETRUNCATED;
  const std::uint64_t data = in.size() - dataStart;
  if (data / 2 * kMaxRun + data % 2 < kPictureBytes) return ZR_ETRUNCATED;

  auto bitmap = gdi::NewBitmapForOverwrite(kWidth, kHeight, gdi::Format::Indexed8);
  if (!bitmap) return ZR_ETOOLARGE;
  bitmap->palette.fill(gdi::MakePixel(0, 0, 0));
  bitmap->palette[0] = gdi::White;

  if (!in.Seek(dataStart)) return in.error();
  PackBits stream(in);
  std::array<std::uint8_t, kRowBytes> packed{};
  for (int y = 0; y < kHeight; ++y) {
    if (!stream.Fill(packed.data(), packed.size()))
      return in.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED;
    std::uint8_t* row = bitmap->row(y);
    for (std::size_t i = 0; i < kRowBytes; ++i)
      std::memcpy(row + 8 * i, kPixelsOfByte[packed[i]].data(), 8);
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::mac
