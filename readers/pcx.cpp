// SPDX-License-Identifier: MIT
#include "pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc_colours.h"

namespace zarn::pcx {
namespace {

constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kTrailerMarker = 0x0C;
constexpr std::uint8_t kVersionWithoutPalette = 3;
constexpr int kMaxRun = 63;

// The picture's bytes as they were before encoding: one stream over all scanlines,
// drawn from the next `bytes` bytes of the reader a buffer at a time. Fill and Skip
// take the next n bytes and fail when the data ends first; a run that is longer than
// the bytes asked for is kept for the next call.
class Stream : public ByteStream {
 public:
  Stream(ByteReader& in, std::uint64_t bytes, bool runLength)
      : ByteStream(in, bytes), runLength_(runLength) {}

  bool Fill(std::uint8_t* dest, std::size_t n) {
    return runLength_ ? Expand<true>(dest, n) : Take(dest, n);
  }
  bool Skip(std::size_t n) { return runLength_ ? Expand<false>(nullptr, n) : Take(nullptr, n); }

 private:
  // A byte of 0xC0 or more starts a run: its low six bits count copies of the next byte.
  // Any other byte stands for itself.
  template <bool kWrite>
  bool Expand(std::uint8_t* dest, std::size_t n) {
    if (run_ > 0) {
      const std::size_t k = std::min(n, run_);
      if constexpr (kWrite) std::memset(dest, value_, k);
      dest += kWrite ? k : 0;
      run_ -= k;
      n -= k;
    }
    while (n > 0) {
      // The charts' hot loop: while a whole run fits into what is asked for and a
      // code and its value are at hand, nothing needs checking but the byte itself.
      // Local copies of the pointers, as stores through `dest` could alias members.
      const std::uint8_t* p = p_;
      const std::uint8_t* const end = end_;
      while (n > kMaxRun && end - p >= 2) {
        const std::uint8_t b = *p++;
        if (b < 0xC0) {
          if constexpr (kWrite) *dest++ = b;
          --n;
          continue;
        }
        const std::size_t count = b & 0x3F;
        if constexpr (kWrite) {
          // A fixed 64 bytes, which the compiler writes with a few wide stores in place
          // of a call; the bytes past `count` lie within what is asked for and are
          // written again later.
          std::memset(dest, *p, kMaxRun + 1);
          dest += count;
        }
        ++p;
        n -= count;
      }
      p_ = p;
      if (n == 0) break;
      if (p_ == end_ && !Refill()) return false;
      const std::uint8_t b = *p_++;
      if (b < 0xC0) {
        if constexpr (kWrite) *dest++ = b;
        --n;
        continue;
      }
      const std::size_t count = b & 0x3F;
      if (p_ == end_ && !Refill()) return false;
      const std::uint8_t value = *p_++;
      const std::size_t k = std::min(n, count);
      if constexpr (kWrite) {
        std::memset(dest, value, k);
        dest += k;
      }
      n -= k;
      run_ = count - k;
      value_ = value;
    }
    return true;
  }

  bool runLength_;
  std::size_t run_ = 0;
  std::uint8_t value_ = 0;
};

gdi::Pixel Rgb(const std::uint8_t* triplet) {
  return gdi::MakePixel(triplet[0], triplet[1], triplet[2]);
}

// 1, 2 or 4 bits a pixel, leftmost pixel in the high bits.
void UnpackRow(const std::uint8_t* src, int bits, int width, std::uint8_t* dest) {
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - bits * (x % perByte + 1);
    dest[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
  }
}

// One bit a pixel in each plane; plane p gives bit p of the index.
void CombinePlanes(const std::uint8_t* src, std::size_t planeBytes, int planes, int width,
                   std::uint8_t* dest) {
  for (int x = 0; x < width; ++x) {
    const std::size_t byte = static_cast<std::size_t>(x) >> 3;
    const int shift = 7 - (x & 7);
    unsigned index = 0;
    for (int p = 0; p < planes; ++p)
      index |= ((src[p * planeBytes + byte] >> shift) & 1u) << p;
    dest[x] = static_cast<std::uint8_t>(index);
  }
}

}  // namespace

Code Decoder::Decode(std::unique_ptr<gdi::Bitmap>& out) {
  Code code = ReadHeader();
  if (code == kOk) code = CheckHeader();
  if (code == kOk) code = LocateData();
  if (code == kOk) code = CheckDataSize(dataBytes_);
  if (code == kOk && layout_ == Layout::Indexed8) code = ReadTrailerPalette();
  if (code != kOk) return code;

  const bool indexed = layout_ != Layout::TrueColor;
  // Every pixel is written below (or the bitmap is dropped), so it is not cleared first.
  auto bitmap = gdi::NewBitmapForOverwrite(header_.width(), header_.height(),
                                           indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed) FillPalette(*bitmap);
  code = DecodeRows(*bitmap);
  if (code != kOk) return code;
  out = std::move(bitmap);
  return kOk;
}

Code Decoder::ReadHeader() {
  Header& h = header_;
  if (in_.size() == 0) return ZR_ETRUNCATED;
  if (!in_.Seek(0) || !in_.U8(h.manufacturer)) return in_.error();
  if (h.manufacturer != kManufacturer) return ZR_EFORMAT;
  if (in_.size() < kHeaderSize) return ZR_ETRUNCATED;
  std::uint8_t reserved = 0;
  std::uint16_t dpi = 0;
  const bool ok = in_.U8(h.version) && in_.U8(h.encoding) && in_.U8(h.bitsPerPixel) &&
                  in_.U16LE(h.xMin) && in_.U16LE(h.yMin) && in_.U16LE(h.xMax) &&
                  in_.U16LE(h.yMax) && in_.U16LE(dpi) && in_.U16LE(dpi) &&
                  in_.Read(h.palette) && in_.U8(reserved) && in_.U8(h.planes) &&
                  in_.U16LE(h.bytesPerLine);
  return ok ? kOk : in_.error();
}

Code Decoder::CheckHeader() {
  const Header& h = header_;
  if (h.version > 5) return ZR_EFORMAT;
  if (h.encoding > 1) return ZR_EUNSUPPORTED;
  if (h.xMax < h.xMin || h.yMax < h.yMin) return ZR_ECORRUPT;
  if (h.planes == 0) return ZR_ECORRUPT;

  const int bits = h.bitsPerPixel;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return ZR_ECORRUPT;
  if (h.planes == 1)
    layout_ = bits == 8 ? Layout::Indexed8 : Layout::Packed;
  else if (bits == 1 && h.planes <= 4)
    layout_ = Layout::Planar;
  else if (bits == 8 && (h.planes == 3 || h.planes == 4))
    layout_ = Layout::TrueColor;
  else
    return ZR_EUNSUPPORTED;

  const std::int64_t lineBits = std::int64_t{h.width()} * bits;
  if (std::int64_t{h.bytesPerLine} * 8 < lineBits) return ZR_ECORRUPT;

  const std::int64_t pixelBytes = layout_ == Layout::TrueColor ? 4 : 1;
  if (h.width() > gdi::MaxBitmapSide || h.height() > gdi::MaxBitmapSide ||
      std::int64_t{h.width()} * h.height() * pixelBytes > gdi::MaxBitmapBytes)
    return ZR_ETOOLARGE;
  return kOk;
}

Code Decoder::LocateData() {
  const std::uint64_t trailer = layout_ == Layout::Indexed8 ? kPaletteTrailerSize : 0;
  if (in_.size() < kHeaderSize + trailer) return ZR_ETRUNCATED;
  dataBytes_ = in_.size() - kHeaderSize - trailer;
  return kOk;
}

std::uint64_t Decoder::PictureBytes() const {
  const Header& h = header_;
  return std::uint64_t{h.bytesPerLine} * h.planes * static_cast<std::uint64_t>(h.height());
}

// An encoded pair is two bytes and yields at most 63, a plain byte yields one: data
// that cannot fill the picture is refused before anything is allocated.
Code Decoder::CheckDataSize(std::uint64_t dataBytes) const {
  const std::uint64_t most =
      header_.encoding == 1 ? dataBytes / 2 * kMaxRun + dataBytes % 2 : dataBytes;
  return PictureBytes() > most ? ZR_ETRUNCATED : kOk;
}

Code Decoder::ReadTrailerPalette() {
  std::uint8_t marker = 0;
  if (!in_.Seek(in_.size() - kPaletteTrailerSize) || !in_.U8(marker)) return in_.error();
  if (marker != kTrailerMarker) return MissingTrailer();
  return in_.Read(trailer_) ? kOk : in_.error();
}

// No marker where the palette must start. Either the file has lost its tail, so that
// the last 769 bytes are data, or data and the start of a trailer cut short, or the
// file is whole and its marker damaged. Only the data tells them apart: decoded over
// every byte after the header, it runs out before the picture is full, or ends too
// near the end of the file to leave room for a trailer, when the file was cut short.
// Nothing is allocated for this, and it costs a pass over the data only for files
// that are refused anyway.
Code Decoder::MissingTrailer() const {
  const std::uint64_t afterHeader = in_.size() - kHeaderSize;
  if (CheckDataSize(afterHeader) != kOk) return ZR_ETRUNCATED;
  if (!in_.Seek(kHeaderSize)) return in_.error();
  Stream stream(in_, afterHeader, header_.encoding == 1);
  if (!stream.Skip(static_cast<std::size_t>(PictureBytes())))
    return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED;
  const std::uint64_t dataEnd = kHeaderSize + stream.consumed();
  return dataEnd + kPaletteTrailerSize > in_.size() ? ZR_ETRUNCATED : ZR_ECORRUPT;
}

void Decoder::FillPalette(gdi::Bitmap& bitmap) const {
  auto& palette = bitmap.palette;
  palette.fill(gdi::MakePixel(0, 0, 0));
  const Header& h = header_;
  const int bits = h.bitsPerPixel * h.planes;
  if (layout_ == Layout::Indexed8) {
    for (int i = 0; i < 256; ++i) palette[i] = Rgb(&trailer_[3 * i]);
  } else if (bits == 1) {
    // The header's first two colours, as the writer gave them; a header that names no
    // two colours (version 3's zeros) means black and white.
    const gdi::Pixel clear = Rgb(&h.palette[0]), set = Rgb(&h.palette[3]);
    palette[0] = clear != set ? clear : gdi::MakePixel(0, 0, 0);
    palette[1] = clear != set ? set : gdi::White;
  } else if (h.version == kVersionWithoutPalette) {
    std::copy_n(kPcColours.begin(), std::size_t{1} << bits, palette.begin());
  } else {
    for (int i = 0; i < (1 << bits); ++i) palette[i] = Rgb(&h.palette[3 * i]);
  }
}

Code Decoder::DecodeRows(gdi::Bitmap& bitmap) const {
  const Header& h = header_;
  if (!in_.Seek(kHeaderSize)) return in_.error();
  Stream stream(in_, dataBytes_, h.encoding == 1);
  // The data ran out, or (ZR_EOPEN) the file could not be read.
  const auto failed = [this] { return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED; };

  const int width = bitmap.width;
  const std::size_t planeBytes = h.bytesPerLine;
  if (layout_ == Layout::Indexed8) {
    // The charts' tiles: straight into the bitmap, padding skipped; without padding
    // the scanlines follow one another as they do in the bitmap, and one call fills all.
    const std::size_t padding = planeBytes - static_cast<std::size_t>(width);
    if (padding == 0) return stream.Fill(bitmap.bits.data(), bitmap.bits.size()) ? kOk : failed();
    for (int y = 0; y < bitmap.height; ++y) {
      if (!stream.Fill(bitmap.row(y), static_cast<std::size_t>(width)) ||
          !stream.Skip(padding))
        return failed();
    }
    return kOk;
  }

  std::vector<std::uint8_t> line(planeBytes * h.planes);
  for (int y = 0; y < bitmap.height; ++y) {
    if (!stream.Fill(line.data(), line.size())) return failed();
    switch (layout_) {
      case Layout::Packed:
        UnpackRow(line.data(), h.bitsPerPixel, width, bitmap.row(y));
        break;
      case Layout::Planar:
        CombinePlanes(line.data(), planeBytes, h.planes, width, bitmap.row(y));
        break;
      case Layout::TrueColor: {
        const std::uint8_t* red = line.data();
        const std::uint8_t* green = red + planeBytes;
        const std::uint8_t* blue = green + planeBytes;
        gdi::Pixel* row = bitmap.row32(y);
        for (int x = 0; x < width; ++x) row[x] = gdi::MakePixel(red[x], green[x], blue[x]);
        break;
      }
      case Layout::Indexed8:
        break;
    }
  }
  return kOk;
}

}  // namespace zarn::pcx
