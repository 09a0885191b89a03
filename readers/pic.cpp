// SPDX-License-Identifier: MIT
#include "pic.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc_colours.h"

namespace zarn::pic {
namespace {

constexpr std::uint16_t kMagic = 0x1234;
constexpr std::uint64_t kHeaderSize = 17;
constexpr std::uint8_t kPaletteFlag = 0xFF;
constexpr std::uint64_t kBlockHeaderSize = 5;
// The most unpacked bytes a packed byte can stand for: a run of 65535 in five bytes.
constexpr std::uint64_t kMostPerByte = 65535 / 5;
constexpr std::size_t kMostPaletteBytes = 768;

enum PaletteType : std::uint16_t { kNone = 0, kCga = 1, kPcjr = 2, kEga = 3, kVga = 4, kVga2 = 5 };

// The CGA's four-colour palettes, as indices into kPcColours: mode 4 palette 1, mode 4
// palette 0, mode 5, each in low and then high intensity. Colour 0 is the background.
constexpr std::uint8_t kCgaModes[6][4] = {
    {0, 3, 5, 7}, {0, 2, 4, 6}, {0, 3, 4, 7}, {0, 11, 13, 15}, {0, 10, 12, 14}, {0, 11, 12, 15},
};

// One of the EGA's 64 colours: bits 0 to 2 are blue, green and red at two thirds,
// bits 3 to 5 add a third of each.
constexpr gdi::Pixel Ega64(unsigned index) {
  const auto level = [index](int high, int low) {
    return static_cast<std::uint8_t>(((index >> high) & 1u) * 0xAA + ((index >> low) & 1u) * 0x55);
  };
  return gdi::MakePixel(level(2, 5), level(1, 4), level(0, 3));
}

// A VGA DAC value of 6 bits widened to 8.
constexpr std::uint8_t Vga6(std::uint8_t v) {
  v &= 0x3F;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

struct Header {
  std::uint16_t magic = 0;
  std::uint16_t width = 0, height = 0;
  std::uint16_t xOffset = 0, yOffset = 0;
  std::uint8_t planeInfo = 0;
  std::uint8_t paletteFlag = 0;
  std::uint8_t videoMode = 0;
  std::uint16_t paletteType = 0;
  std::uint16_t paletteSize = 0;

  int bits() const { return planeInfo & 0x0F; }
  int planes() const { return (planeInfo >> 4) + 1; }
};

// The picture being filled in the order the file keeps it: plane after plane, each
// from the bottom row up, every byte of data some pixels of the current plane. Writes
// nothing once the picture is full.
class Canvas {
 public:
  Canvas(gdi::Bitmap& bitmap, int bits, int planes)
      : bitmap_(bitmap),
        width_(bitmap.width),
        height_(bitmap.height),
        bits_(bits),
        planes_(planes),
        perByte_(8 / bits),
        row_(bitmap.row(bitmap.height - 1)) {}

  bool full() const { return full_; }

  // `count` copies of the byte `value`.
  void Run(std::uint8_t value, std::uint64_t count) {
    if (bits_ == 8) {
      while (count > 0 && !full_) {
        const std::size_t k = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, static_cast<std::uint64_t>(width_ - x_)));
        std::memset(row_ + x_, value, k);
        count -= k;
        Advance(static_cast<int>(k));
      }
      return;
    }
    std::array<std::uint8_t, 8> pattern{};
    const unsigned mask = (1u << bits_) - 1;
    for (int i = 0; i < perByte_; ++i)
      pattern[i] = static_cast<std::uint8_t>((value >> (8 - bits_ * (i + 1))) & mask);
    // The run's pixels repeat the byte's; runs are at most 65535 bytes, so this cannot
    // overflow.
    Repeat(pattern.data(), count * static_cast<std::uint64_t>(perByte_));
  }

  // Bytes that stand for themselves.
  void Literal(const std::uint8_t* p, std::size_t n) {
    if (bits_ == 8) {
      while (n > 0 && !full_) {
        const std::size_t k = std::min(n, static_cast<std::size_t>(width_ - x_));
        std::memcpy(row_ + x_, p, k);
        p += k;
        n -= k;
        Advance(static_cast<int>(k));
      }
      return;
    }
    for (std::size_t i = 0; i < n && !full_; ++i) Run(p[i], 1);
  }

 private:
  // `pixels` pixels that repeat the first perByte_ of `pattern`, from its start.
  void Repeat(const std::uint8_t* pattern, std::uint64_t pixels) {
    int phase = 0;
    while (pixels > 0 && !full_) {
      const int k = static_cast<int>(
          std::min<std::uint64_t>(pixels, static_cast<std::uint64_t>(width_ - x_)));
      std::uint8_t* d = row_ + x_;
      if (plane_ == 0) {
        // The first plane (or the only one) writes every pixel; later planes add a bit.
        for (int i = 0; i < k; ++i) {
          d[i] = pattern[phase];
          if (++phase == perByte_) phase = 0;
        }
      } else {
        const int shift = plane_;
        for (int i = 0; i < k; ++i) {
          d[i] = static_cast<std::uint8_t>(d[i] | (pattern[phase] << shift));
          if (++phase == perByte_) phase = 0;
        }
      }
      pixels -= static_cast<std::uint64_t>(k);
      Advance(k);
    }
  }

  void Advance(int k) {
    x_ += k;
    if (x_ < width_) return;
    x_ = 0;
    if (++y_ == height_) {
      y_ = 0;
      if (++plane_ == planes_) {
        full_ = true;
        return;
      }
    }
    row_ = bitmap_.row(height_ - 1 - y_);
  }

  gdi::Bitmap& bitmap_;
  const int width_;
  const int height_;
  const int bits_;
  const int planes_;
  const int perByte_;
  std::uint8_t* row_;
  int x_ = 0;
  int y_ = 0;  // rows filled in the current plane, from the bottom
  int plane_ = 0;
  bool full_ = false;
};

class Decoder {
 public:
  explicit Decoder(ByteReader& in) : in_(in) {}

  Code Decode(std::unique_ptr<gdi::Bitmap>& out) {
    Code code = ReadHeader();
    if (code == kOk) code = CheckHeader();
    if (code == kOk) code = ReadPalette();
    if (code == kOk) code = CheckDataSize();
    if (code != kOk) return code;

    // Every pixel is written before the picture counts as read, so it is not cleared.
    auto bitmap = gdi::NewBitmapForOverwrite(header_.width, header_.height, gdi::Format::Indexed8);
    if (!bitmap) return ZR_ETOOLARGE;
    FillPalette(*bitmap);
    Canvas canvas(*bitmap, header_.bits(), header_.planes());
    code = blocks_ == 0 ? ReadUnpacked(canvas) : ReadBlocks(canvas);
    if (code != kOk) return code;
    out = std::move(bitmap);
    return kOk;
  }

 private:
  // The reader's failure: the file ended (ZR_ETRUNCATED) or could not be read.
  Code Failed() const { return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED; }

  Code ReadHeader() {
    Header& h = header_;
    if (in_.size() == 0) return ZR_ETRUNCATED;
    std::uint8_t first = 0;
    if (!in_.Seek(0) || !in_.U8(first)) return Failed();
    if (first != (kMagic & 0xFF)) return ZR_EFORMAT;
    if (in_.size() < 2) return ZR_ETRUNCATED;
    if (!in_.Seek(0) || !in_.U16LE(h.magic)) return Failed();
    if (h.magic != kMagic) return ZR_EFORMAT;
    if (in_.size() < kHeaderSize) return ZR_ETRUNCATED;
    const bool ok = in_.U16LE(h.width) && in_.U16LE(h.height) && in_.U16LE(h.xOffset) &&
                    in_.U16LE(h.yOffset) && in_.U8(h.planeInfo) && in_.U8(h.paletteFlag) &&
                    in_.U8(h.videoMode) && in_.U16LE(h.paletteType) &&
                    in_.U16LE(h.paletteSize);
    return ok ? kOk : Failed();
  }

  Code CheckHeader() const {
    const Header& h = header_;
    if (h.paletteFlag != kPaletteFlag) return ZR_EUNSUPPORTED;
    if (h.videoMode >= '0' && h.videoMode <= '4') return ZR_EUNSUPPORTED;
    const int bits = h.bits();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return ZR_ECORRUPT;
    if (h.planes() > 1 && (bits != 1 || h.planes() > 4)) return ZR_EUNSUPPORTED;
    if (h.width == 0 || h.height == 0) return ZR_ECORRUPT;
    if (std::int64_t{h.width} * h.height > gdi::MaxBitmapBytes) return ZR_ETOOLARGE;
    return kOk;
  }

  Code ReadPalette() {
    const std::size_t kept = std::min<std::size_t>(header_.paletteSize, kMostPaletteBytes);
    if (in_.remaining() < header_.paletteSize) return ZR_ETRUNCATED;
    paletteBytes_ = kept;
    if (!in_.Read({palette_.data(), kept}) || !in_.Skip(header_.paletteSize - kept) ||
        !in_.U16LE(blocks_))
      return Failed();
    return kOk;
  }

  // Unpacked bytes of the whole picture: every plane, rows running on without padding.
  std::uint64_t PictureBytes() const {
    const std::uint64_t bits = std::uint64_t{header_.width} * header_.height *
                               static_cast<std::uint64_t>(header_.bits() * header_.planes());
    return (bits + 7) / 8;
  }

  Code CheckDataSize() const {
    const std::uint64_t data = in_.remaining();
    const std::uint64_t need = PictureBytes();
    if (blocks_ == 0) return need > data ? ZR_ETRUNCATED : kOk;
    return (need + kMostPerByte - 1) / kMostPerByte > data ? ZR_ETRUNCATED : kOk;
  }

  void FillPalette(gdi::Bitmap& bitmap) const {
    auto& palette = bitmap.palette;
    palette.fill(gdi::MakePixel(0, 0, 0));
    const std::uint8_t* p = palette_.data();
    const std::size_t n = paletteBytes_;
    switch (header_.paletteType) {
      case kCga:
        if (n >= 2 && p[0] < 6) {
          for (int i = 0; i < 4; ++i) palette[i] = kPcColours[kCgaModes[p[0]][i]];
          palette[0] = kPcColours[p[1] & 0x0F];
          return;
        }
        break;
      case kPcjr:
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i)
          palette[i] = kPcColours[p[i] & 0x0F];
        return;
      case kEga:
        for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) palette[i] = Ega64(p[i] & 0x3F);
        return;
      case kVga:
      case kVga2:
        for (std::size_t i = 0; i < n / 3; ++i)
          palette[i] = gdi::MakePixel(Vga6(p[3 * i]), Vga6(p[3 * i + 1]), Vga6(p[3 * i + 2]));
        return;
      default:
        break;
    }
    // No palette in the file, or none that can be used: the adapter's defaults.
    const int bpp = header_.bits() * header_.planes();
    if (bpp == 1) {
      palette[1] = gdi::White;
    } else if (bpp == 2) {
      for (int i = 0; i < 4; ++i) palette[i] = kPcColours[kCgaModes[0][i]];
    } else {
      std::copy(kPcColours.begin(), kPcColours.end(), palette.begin());
    }
  }

  Code ReadUnpacked(Canvas& canvas) {
    std::uint64_t left = PictureBytes();
    while (left > 0) {
      std::span<const std::uint8_t> piece;
      if (!in_.ViewSome(left, piece)) return Failed();
      canvas.Literal(piece.data(), piece.size());
      left -= piece.size();
    }
    return canvas.full() ? kOk : ZR_EINTERNAL;
  }

  Code ReadBlocks(Canvas& canvas) {
    for (unsigned b = 0; b < blocks_ && !canvas.full(); ++b) {
      std::uint16_t size = 0, unpacked = 0;
      std::uint8_t marker = 0;
      if (!in_.U16LE(size) || !in_.U16LE(unpacked) || !in_.U8(marker)) return Failed();
      if (size < kBlockHeaderSize) return ZR_ECORRUPT;
      std::uint64_t length = size - kBlockHeaderSize;
      // A block that the file cuts short may still finish the picture.
      const bool cut = length > in_.remaining();
      length = std::min(length, in_.remaining());
      std::span<const std::uint8_t> data;
      if (length > 0 && !in_.View(static_cast<std::size_t>(length), data)) return Failed();
      if (!Expand(data, marker, canvas) && !canvas.full()) return cut ? ZR_ETRUNCATED : ZR_ECORRUPT;
      if (cut && !canvas.full()) return ZR_ETRUNCATED;
    }
    return canvas.full() ? kOk : ZR_ECORRUPT;
  }

  // One block's packed bytes; false when a run is cut off by the block's end.
  static bool Expand(std::span<const std::uint8_t> data, std::uint8_t marker, Canvas& canvas) {
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + data.size();
    while (p < end && !canvas.full()) {
      const void* found = std::memchr(p, marker, static_cast<std::size_t>(end - p));
      const std::uint8_t* next = found ? static_cast<const std::uint8_t*>(found) : end;
      if (next > p) {
        canvas.Literal(p, static_cast<std::size_t>(next - p));
        p = next;
        continue;
      }
      // marker, count, value; or marker, 0, count (u16), value
      if (end - p < 3) return false;
      std::uint32_t count = p[1];
      p += 2;
      if (count == 0) {
        if (end - p < 3) return false;
        count = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
        p += 2;
      }
      canvas.Run(*p++, count);
    }
    return true;
  }

  ByteReader& in_;
  Header header_;
  std::array<std::uint8_t, kMostPaletteBytes> palette_{};
  std::size_t paletteBytes_ = 0;
  std::uint16_t blocks_ = 0;
};

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) { return Decoder(in).Decode(out); }

}  // namespace zarn::pic
