// SPDX-License-Identifier: MIT
#include "tga.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace zarn::tga {
namespace {

constexpr std::uint8_t kDescriptorRightToLeft = 0x10;
constexpr std::uint8_t kDescriptorTopToBottom = 0x20;
constexpr std::uint8_t kDescriptorInterleave = 0xC0;
constexpr std::size_t kMaxPacket = 128;  // pixels of one run-length packet

// A 5-bit sample widened to 8 bits by repeating its high bits, as Pillow and ffmpeg do.
constexpr std::uint8_t Widen5(unsigned v) {
  v &= 31u;
  return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// Red in bits 10-14, green 5-9, blue 0-4 of a little-endian word; bit 15 is ignored.
gdi::Pixel From555(const std::uint8_t* p) {
  const unsigned v = p[0] | (unsigned{p[1]} << 8);
  return gdi::MakePixel(Widen5(v >> 10), Widen5(v >> 5), Widen5(v));
}

// A pixel with its alpha in the top byte, until the alpha pass settles it.
constexpr gdi::Pixel WithAlpha(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                               std::uint8_t a) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// The pixels of the picture in file order, `pixelBytes` each, from the next `bytes`
// bytes of the reader. Run-length data is one stream of packets over every scanline:
// a header byte whose low seven bits plus one count pixels, followed by one pixel to
// repeat when its high bit is set, or by that many pixels when it is clear. A packet
// that reaches past what is asked for is kept for the next call.
class PixelStream {
 public:
  PixelStream(ByteReader& in, std::uint64_t bytes, std::size_t pixelBytes, bool runLength)
      : in_(in), left_(bytes), pixelBytes_(pixelBytes), runLength_(runLength) {}

  // The next `pixels` pixels; false when the data ends first.
  bool Fill(std::uint8_t* dest, std::size_t pixels) {
    const std::size_t pb = pixelBytes_;
    if (!runLength_) return Copy(dest, pixels * pb);
    while (pixels > 0) {
      if (run_ > 0) {
        const std::size_t k = std::min(pixels, run_);
        for (std::size_t i = 0; i < k; ++i, dest += pb) std::memcpy(dest, value_.data(), pb);
        run_ -= k;
        pixels -= k;
      } else if (raw_ > 0) {
        const std::size_t k = std::min(pixels, raw_);
        if (!Copy(dest, k * pb)) return false;
        dest += k * pb;
        raw_ -= k;
        pixels -= k;
      } else {
        std::uint8_t head = 0;
        if (!Copy(&head, 1)) return false;
        const std::size_t count = (head & 0x7Fu) + 1u;
        if ((head & 0x80u) != 0) {
          if (!Copy(value_.data(), pb)) return false;
          run_ = count;
        } else {
          raw_ = count;
        }
      }
    }
    return true;
  }

 private:
  bool Copy(std::uint8_t* dest, std::size_t n) {
    while (n > 0) {
      if (p_ == end_) {
        std::span<const std::uint8_t> piece;
        if (left_ == 0 || !in_.ViewSome(left_, piece)) return false;
        left_ -= piece.size();
        p_ = piece.data();
        end_ = p_ + piece.size();
      }
      const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
      std::memcpy(dest, p_, k);
      dest += k;
      p_ += k;
      n -= k;
    }
    return true;
  }

  ByteReader& in_;
  std::uint64_t left_;
  const std::size_t pixelBytes_;
  const bool runLength_;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::size_t run_ = 0;  // repeats of value_ still to give
  std::size_t raw_ = 0;  // pixels of a literal packet still to copy
  std::array<std::uint8_t, 4> value_{};
};

enum class Kind : std::uint8_t { Mapped, TrueColor, Grey };

class Decoder {
 public:
  explicit Decoder(ByteReader& in) : in_(in) {}
  Code Decode(std::unique_ptr<gdi::Bitmap>& out);

 private:
  Code ReadHeader();
  Code CheckHeader();
  Code ReadColorMap();
  Code CheckSizes() const;
  Code DecodeRows(gdi::Bitmap& bitmap);
  void ConvertRow(const std::uint8_t* src, gdi::Pixel* row);
  void SettleAlpha(gdi::Bitmap& bitmap) const;

  ByteReader& in_;
  Header h_;
  Kind kind_ = Kind::TrueColor;
  bool runLength_ = false;
  std::size_t pixelBytes_ = 0;
  std::uint64_t dataOffset_ = 0;
  std::vector<gdi::Pixel> map_;  // entry i is index first + i
  bool hasAlpha_ = false;        // 32-bit colour and 16-bit grey carry an alpha byte
  unsigned alphaSeen_ = 0;       // every alpha byte or-ed together
};

Code Decoder::Decode(std::unique_ptr<gdi::Bitmap>& out) {
  Code code = ReadHeader();
  if (code == kOk) code = CheckHeader();
  if (code == kOk) code = ReadColorMap();
  if (code == kOk) code = CheckSizes();
  if (code != kOk) return code;

  const bool indexed = kind_ == Kind::Mapped && h_.pixelDepth == 8;
  // Every pixel is written below (or the bitmap is dropped), so it is not cleared first.
  auto bitmap = gdi::NewBitmapForOverwrite(h_.width, h_.height,
                                           indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed) {
    bitmap->palette.fill(gdi::MakePixel(0, 0, 0));
    for (std::size_t i = 0; i < map_.size() && h_.mapFirst + i < 256; ++i)
      bitmap->palette[h_.mapFirst + i] = map_[i];
  }
  code = DecodeRows(*bitmap);
  if (code != kOk) return code;
  if (hasAlpha_) SettleAlpha(*bitmap);
  out = std::move(bitmap);
  return kOk;
}

Code Decoder::ReadHeader() {
  if (in_.size() < kHeaderSize) return ZR_ETRUNCATED;
  const bool ok = in_.Seek(0) && in_.U8(h_.idLength) && in_.U8(h_.mapType) &&
                  in_.U8(h_.imageType) && in_.U16LE(h_.mapFirst) && in_.U16LE(h_.mapLength) &&
                  in_.U8(h_.mapEntryBits) && in_.U16LE(h_.xOrigin) && in_.U16LE(h_.yOrigin) &&
                  in_.U16LE(h_.width) && in_.U16LE(h_.height) && in_.U8(h_.pixelDepth) &&
                  in_.U8(h_.descriptor);
  return ok ? kOk : in_.error();
}

Code Decoder::CheckHeader() {
  const Header& h = h_;
  if (h.mapType > 1) return ZR_EFORMAT;
  switch (h.imageType) {
    case 1: case 9: kind_ = Kind::Mapped; break;
    case 2: case 10: kind_ = Kind::TrueColor; break;
    case 3: case 11: kind_ = Kind::Grey; break;
    case 0:                 // no picture in the file
    case 32: case 33:       // Huffman, delta and quadtree compressed
      return ZR_EUNSUPPORTED;
    default: return ZR_EFORMAT;
  }
  runLength_ = h.imageType >= 9;
  if (h.mapType == 1) {
    const int e = h.mapEntryBits;
    if (e != 15 && e != 16 && e != 24 && e != 32) return ZR_EFORMAT;
  }
  const int d = h.pixelDepth;
  switch (kind_) {
    case Kind::Mapped:
      if (h.mapType != 1 || h.mapLength == 0) return ZR_EFORMAT;
      if (d != 8 && d != 16) return ZR_EFORMAT;
      break;
    case Kind::TrueColor:
      if (d != 15 && d != 16 && d != 24 && d != 32) return ZR_EFORMAT;
      break;
    case Kind::Grey:
      if (d != 8 && d != 16) return ZR_EFORMAT;
      break;
  }
  if (h.width == 0 || h.height == 0) return ZR_EFORMAT;
  if ((h.descriptor & kDescriptorInterleave) != 0) return ZR_EUNSUPPORTED;
  pixelBytes_ = (static_cast<std::size_t>(d) + 7) / 8;
  hasAlpha_ = (kind_ == Kind::TrueColor && d == 32) || (kind_ == Kind::Grey && d == 16);
  return kOk;
}

Code Decoder::ReadColorMap() {
  const Header& h = h_;
  std::uint64_t mapBytes = 0;
  const std::size_t entryBytes = (std::size_t{h.mapEntryBits} + 7) / 8;
  if (h.mapType == 1) mapBytes = std::uint64_t{h.mapLength} * entryBytes;
  dataOffset_ = kHeaderSize + h.idLength + mapBytes;
  if (in_.size() < dataOffset_) return ZR_ETRUNCATED;
  if (kind_ != Kind::Mapped) return kOk;

  // 8-bit indices reach no entry past index 255: those are not kept.
  std::size_t keep = h.mapLength;
  if (h.pixelDepth == 8) keep = h.mapFirst >= 256 ? 0 : std::min<std::size_t>(keep, 256 - h.mapFirst);
  map_.resize(keep);
  if (!in_.Seek(kHeaderSize + h.idLength)) return in_.error();
  std::array<std::uint8_t, 4> e{};
  for (std::size_t i = 0; i < keep; ++i) {
    if (!in_.Read(std::span(e.data(), entryBytes))) return in_.error();
    // 15 and 16 bits: 5-5-5 as for pixels; 24 and 32: blue, green, red (and an alpha
    // byte, ignored: map entries are shown opaque).
    map_[i] = entryBytes == 2 ? From555(e.data()) : gdi::MakePixel(e[2], e[1], e[0]);
  }
  return kOk;
}

// Refuses pictures past the bitmap limits, then data that cannot fill the picture:
// stored data must hold every pixel; a run-length packet of one header byte and one
// pixel yields at most 128 pixels, which bounds what the data can give.
Code Decoder::CheckSizes() const {
  const Header& h = h_;
  const bool indexed = kind_ == Kind::Mapped && h.pixelDepth == 8;
  const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
  if (h.width > gdi::MaxBitmapSide || h.height > gdi::MaxBitmapSide ||
      pixels * (indexed ? 1 : 4) > static_cast<std::uint64_t>(gdi::MaxBitmapBytes))
    return ZR_ETOOLARGE;
  const std::uint64_t available = in_.size() - dataOffset_;
  const std::uint64_t most =
      runLength_ ? available / (1 + pixelBytes_) * kMaxPacket : available / pixelBytes_;
  return pixels > most ? ZR_ETRUNCATED : kOk;
}

Code Decoder::DecodeRows(gdi::Bitmap& bitmap) {
  if (!in_.Seek(dataOffset_)) return in_.error();
  PixelStream stream(in_, in_.size() - dataOffset_, pixelBytes_, runLength_);
  const int width = bitmap.width, height = bitmap.height;
  const bool topDown = (h_.descriptor & kDescriptorTopToBottom) != 0;
  const bool mirrored = (h_.descriptor & kDescriptorRightToLeft) != 0;
  const bool indexed = bitmap.format == gdi::Format::Indexed8;
  std::vector<std::uint8_t> line(indexed ? 0 : static_cast<std::size_t>(width) * pixelBytes_);
  // The data ran out, or (ZR_EOPEN) the file could not be read.
  const auto failed = [this] { return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED; };
  for (int r = 0; r < height; ++r) {
    const int y = topDown ? r : height - 1 - r;
    if (indexed) {
      std::uint8_t* row = bitmap.row(y);
      if (!stream.Fill(row, static_cast<std::size_t>(width))) return failed();
      if (mirrored) std::reverse(row, row + width);
      continue;
    }
    if (!stream.Fill(line.data(), static_cast<std::size_t>(width))) return failed();
    gdi::Pixel* row = bitmap.row32(y);
    ConvertRow(line.data(), row);
    if (mirrored) std::reverse(row, row + width);
  }
  return kOk;
}

void Decoder::ConvertRow(const std::uint8_t* src, gdi::Pixel* row) {
  const int width = h_.width;
  const std::size_t pb = pixelBytes_;
  const gdi::Pixel black = gdi::MakePixel(0, 0, 0);
  unsigned alpha = 0;
  for (int x = 0; x < width; ++x, src += pb) {
    switch (kind_) {
      case Kind::Mapped: {
        // 16-bit indices; 8-bit ones go straight into an Indexed8 bitmap.
        const unsigned index = src[0] | (unsigned{src[1]} << 8);
        const std::size_t i = index - std::size_t{h_.mapFirst};
        row[x] = index >= h_.mapFirst && i < map_.size() ? map_[i] : black;
        break;
      }
      case Kind::TrueColor:
        if (pb == 2) {
          row[x] = From555(src);
        } else if (pb == 3) {
          row[x] = gdi::MakePixel(src[2], src[1], src[0]);
        } else {
          row[x] = WithAlpha(src[2], src[1], src[0], src[3]);
          alpha |= src[3];
        }
        break;
      case Kind::Grey:
        if (pb == 1) {
          row[x] = gdi::MakePixel(src[0], src[0], src[0]);
        } else {
          row[x] = WithAlpha(src[0], src[0], src[0], src[1]);
          alpha |= src[1];
        }
        break;
    }
  }
  alphaSeen_ |= alpha;
}

// A picture whose alpha is zero everywhere does not use it (the Truevision suite's
// 32-bit pictures, and writers that leave the byte clear): it is shown opaque. Any
// other is shown over white.
void Decoder::SettleAlpha(gdi::Bitmap& bitmap) const {
  for (int y = 0; y < bitmap.height; ++y) {
    gdi::Pixel* row = bitmap.row32(y);
    for (int x = 0; x < bitmap.width; ++x) {
      const gdi::Pixel p = row[x];
      if (alphaSeen_ == 0) {
        row[x] = p | 0xFF000000u;
        continue;
      }
      const unsigned a = p >> 24;
      const auto over = [a](unsigned c) {
        return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
      };
      row[x] = gdi::MakePixel(over(gdi::Red(p)), over(gdi::Green(p)), over(gdi::Blue(p)));
    }
  }
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Decoder decoder(in);
  return decoder.Decode(out);
}

}  // namespace zarn::tga
