// SPDX-License-Identifier: MIT
// What is read and how: see bmp.h.
#include "bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace zarn::bmp {
namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x
constexpr std::uint32_t kInfoHeaderSize = 40;  // Windows
constexpr std::uint32_t kOs2HeaderSize = 64;   // OS/2 2.x, whole
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint64_t kRlePixelsPerByte = 256;  // the most an RLE file may stand for

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // Huffman 1D in OS/2 2.x
  kJpeg = 4,       // RLE24 in OS/2 2.x
  kPng = 5,
  kAlphaBitfields = 6,
};

struct Header {
  bool fileHeader = false;        // "BM" first
  std::uint32_t pixelOffset = 0;  // from the file header; 0 when absent or unset
  std::uint32_t size = 0;         // of the information header
  std::int64_t width = 0;
  std::int64_t height = 0;  // positive, whatever the direction
  bool topDown = false;
  std::uint16_t planes = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours = 0;  // colour count as written, 0 for "all"
  std::array<std::uint32_t, 3> masks{};
  bool masksInHeader = false;  // V2 and later carry them inside the header

  bool os2v1() const { return size == kCoreHeaderSize; }
  bool os2v2() const {
    return size > kCoreHeaderSize && size <= kOs2HeaderSize && size != kInfoHeaderSize &&
           size != 52 && size != 56;
  }
  bool indexed() const { return bits <= 8; }
  bool rle() const { return compression == kRle8 || compression == kRle4; }
};

// One channel of a masked pixel: ((pixel & mask) >> shift) >> drop gives at most 8 bits,
// which `scale` widens to 8.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int drop = 0;
  std::array<std::uint8_t, 256> scale{};

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;  // the channel stays 0
    shift = std::countr_zero(m);
    const int width = std::bit_width(m >> shift);
    drop = std::max(0, width - 8);
    const int kept = width - drop;
    for (unsigned v = 0; v < (1u << kept); ++v) {
      // Fewer than 5 bits go to the top (ImageMagick and ffmpeg on 4-4-4); more are
      // repeated until there are 8 of them (both on 5-5-5 and 5-6-5).
      if (kept < 5) {
        scale[v] = static_cast<std::uint8_t>(v << (8 - kept));
        continue;
      }
      unsigned wide = v;
      int have = kept;
      while (have < 8) {
        wide = wide << kept | v;
        have += kept;
      }
      scale[v] = static_cast<std::uint8_t>(wide >> (have - 8));
    }
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    return scale[((pixel & mask) >> shift) >> drop];
  }
};

class Decoder {
 public:
  explicit Decoder(ByteReader& in) : in_(in) {}
  Code Decode(std::unique_ptr<gdi::Bitmap>& out);

 private:
  Code ReadFileHeader();
  Code ReadInfoHeader();
  Code CheckHeader();
  Code ReadMasks();
  Code ReadPalette();
  Code LocateData();
  Code DecodeRows(gdi::Bitmap& bitmap);
  Code RunRle(gdi::Bitmap* bitmap);
  int RowOf(std::int64_t fileRow) const {
    return static_cast<int>(h_.topDown ? fileRow : h_.height - 1 - fileRow);
  }
  Code Failed() const { return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED; }

  ByteReader& in_;
  Header h_;
  std::uint64_t headersEnd_ = 0;  // after the information header and any masks
  std::uint64_t paletteEnd_ = 0;
  std::uint64_t dataStart_ = 0;
  std::array<gdi::Pixel, 256> palette_{};
};

Code Decoder::Decode(std::unique_ptr<gdi::Bitmap>& out) {
  Code code = ReadFileHeader();
  if (code == kOk) code = ReadInfoHeader();
  if (code == kOk) code = CheckHeader();
  if (code == kOk) code = ReadMasks();
  if (code == kOk) code = ReadPalette();
  if (code == kOk) code = LocateData();
  // RLE data that ends too early is refused before the bitmap is made.
  if (code == kOk && h_.rle()) code = RunRle(nullptr);
  if (code != kOk) return code;

  const gdi::Format format = h_.indexed() ? gdi::Format::Indexed8 : gdi::Format::Rgb32;
  const int width = static_cast<int>(h_.width), height = static_cast<int>(h_.height);
  // RLE data may leave pixels unset: those are index 0. Other rows are written whole.
  auto bitmap = h_.rle() ? gdi::NewBitmap(width, height, format, 0)
                         : gdi::NewBitmapForOverwrite(width, height, format);
  if (!bitmap) return ZR_ETOOLARGE;
  if (h_.indexed()) bitmap->palette = palette_;
  code = h_.rle() ? RunRle(bitmap.get()) : DecodeRows(*bitmap);
  if (code != kOk) return code;
  out = std::move(bitmap);
  return kOk;
}

Code Decoder::ReadFileHeader() {
  if (in_.size() == 0) return ZR_ETRUNCATED;
  std::uint8_t magic[2] = {};
  if (!in_.Seek(0)) return in_.error();
  if (in_.size() < 2) {
    // Too short for either kind of start; a lone "B" may be the start of a cut file.
    return in_.U8(magic[0]) && magic[0] == 'B' ? ZR_ETRUNCATED : ZR_EFORMAT;
  }
  if (!in_.Read(magic)) return Failed();
  const auto is = [&](char a, char b) { return magic[0] == a && magic[1] == b; };
  if (is('B', 'M')) {
    h_.fileHeader = true;
    std::uint32_t fileSize = 0, reserved = 0;
    if (!in_.U32LE(fileSize) || !in_.U32LE(reserved) || !in_.U32LE(h_.pixelOffset))
      return Failed();
    return kOk;
  }
  // OS/2 bitmap arrays, icons and pointers: the same family, not read here.
  if (is('B', 'A') || is('C', 'I') || is('C', 'P') || is('I', 'C') || is('P', 'T'))
    return ZR_EUNSUPPORTED;
  // A headerless DIB starts with its information header's size (the low two bytes here,
  // the high two zero) and, a few bytes on, planes = 1.
  if (!in_.Seek(0)) return Failed();
  std::uint32_t size = 0;
  if (in_.size() < 4) return ZR_EFORMAT;
  if (!in_.U32LE(size)) return Failed();
  const bool known = size == kCoreHeaderSize ||
                     (size >= 16 && size <= kOs2HeaderSize && size % 2 == 0) ||
                     size == 108 || size == kV5HeaderSize;
  if (!known) return ZR_EFORMAT;
  const std::uint64_t planesAt = size == kCoreHeaderSize ? 8 : 12;
  std::uint16_t planes = 0;
  if (in_.size() < planesAt + 2) return ZR_ETRUNCATED;
  if (!in_.Seek(planesAt) || !in_.U16LE(planes)) return Failed();
  if (planes != 1) return ZR_EFORMAT;
  return in_.Seek(0) ? kOk : Failed();
}

Code Decoder::ReadInfoHeader() {
  const std::uint64_t start = in_.offset();
  if (!in_.U32LE(h_.size)) return Failed();
  if (h_.size < kCoreHeaderSize || (h_.size > kCoreHeaderSize && h_.size < 16))
    return ZR_ECORRUPT;
  if (h_.size > kV5HeaderSize) return ZR_EUNSUPPORTED;
  std::span<const std::uint8_t> view;
  if (!in_.View(h_.size - 4, view)) return Failed();
  headersEnd_ = start + h_.size;
  // Fields past the end of a short (OS/2 2.x) header read as zero.
  std::array<std::uint8_t, kV5HeaderSize> f{};
  std::memcpy(f.data(), view.data(), view.size());
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
  };
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8 |
           std::uint32_t{f[at + 2]} << 16 | std::uint32_t{f[at + 3]} << 24;
  };
  // Offsets below are from the end of the size field.
  if (h_.os2v1()) {
    h_.width = u16(0);
    h_.height = u16(2);
    h_.planes = u16(4);
    h_.bits = u16(6);
    return kOk;
  }
  h_.width = static_cast<std::int32_t>(u32(0));
  const auto height = static_cast<std::int32_t>(u32(4));
  h_.planes = u16(8);
  h_.bits = u16(10);
  h_.compression = u32(12);
  h_.colours = u32(28);
  h_.topDown = height < 0;
  h_.height = h_.topDown ? -std::int64_t{height} : std::int64_t{height};
  if (!h_.os2v2() && h_.size >= 52) {
    h_.masksInHeader = true;
    h_.masks = {u32(36), u32(40), u32(44)};
  }
  return kOk;
}

Code Decoder::CheckHeader() {
  Header& h = h_;
  if (h.width <= 0 || h.height <= 0) return ZR_ECORRUPT;
  switch (h.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return ZR_EUNSUPPORTED;
  }
  switch (h.compression) {
    case kRgb:
      break;
    case kRle8:
      if (h.bits != 8) return ZR_ECORRUPT;
      break;
    case kRle4:
      if (h.bits != 4) return ZR_ECORRUPT;
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (h.os2v2()) return ZR_EUNSUPPORTED;  // Huffman 1D, or a code OS/2 never had
      if (h.bits != 16 && h.bits != 32) return ZR_ECORRUPT;
      break;
    default:  // JPEG, PNG (RLE24 in OS/2 2.x), CMYK and the rest
      return ZR_EUNSUPPORTED;
  }
  const std::int64_t pixelBytes = h.indexed() ? 1 : 4;
  if (h.width > gdi::MaxBitmapSide || h.height > gdi::MaxBitmapSide ||
      h.width * h.height * pixelBytes > gdi::MaxBitmapBytes)
    return ZR_ETOOLARGE;
  return kOk;
}

Code Decoder::ReadMasks() {
  if (h_.bits == 16 && h_.compression == kRgb) h_.masks = {0x7C00, 0x03E0, 0x001F};
  if (h_.bits == 32 && h_.compression == kRgb) h_.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  if (h_.compression != kBitfields && h_.compression != kAlphaBitfields) return kOk;
  if (h_.masksInHeader) return kOk;
  // After a 40-byte header: red, green, blue (and alpha, which is skipped).
  if (!in_.Seek(headersEnd_) || !in_.U32LE(h_.masks[0]) || !in_.U32LE(h_.masks[1]) ||
      !in_.U32LE(h_.masks[2]))
    return Failed();
  headersEnd_ += h_.compression == kAlphaBitfields ? 16 : 12;
  return kOk;
}

Code Decoder::ReadPalette() {
  paletteEnd_ = headersEnd_;
  const std::uint64_t entry = h_.os2v1() ? 3 : 4;
  std::uint64_t count = 0;
  if (h_.indexed()) {
    const std::uint64_t most = std::uint64_t{1} << h_.bits;
    count = h_.colours == 0 || h_.colours > most ? most : h_.colours;
    // A file header's pixel offset may leave room for fewer entries.
    if (h_.fileHeader && h_.pixelOffset >= headersEnd_)
      count = std::min(count, (h_.pixelOffset - headersEnd_) / entry);
  } else if (!h_.fileHeader) {
    // A DIB's rows follow its colour table, which true-colour pictures may carry too.
    count = h_.colours;
  }
  paletteEnd_ = headersEnd_ + count * entry;
  if (!h_.indexed()) return kOk;
  if (!in_.Seek(headersEnd_)) return Failed();
  std::span<const std::uint8_t> view;
  if (!in_.View(static_cast<std::size_t>(count * entry), view)) return Failed();
  palette_.fill(gdi::MakePixel(0, 0, 0));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = view.data() + i * entry;
    palette_[i] = gdi::MakePixel(p[2], p[1], p[0]);
  }
  return kOk;
}

Code Decoder::LocateData() {
  if (h_.fileHeader && h_.pixelOffset != 0) {
    if (h_.pixelOffset < headersEnd_) return ZR_ECORRUPT;
    dataStart_ = h_.pixelOffset;
  } else {
    dataStart_ = paletteEnd_;
  }
  if (dataStart_ > in_.size()) return ZR_ETRUNCATED;
  if (h_.rle()) {
    // Codes that end rows or the picture early can make a picture of any size from a
    // few bytes: more than 256 pixels a byte of the file is refused, as ImageMagick does.
    const auto pixels =
        static_cast<std::uint64_t>(h_.width) * static_cast<std::uint64_t>(h_.height);
    return pixels > kRlePixelsPerByte * in_.size() ? ZR_ETRUNCATED : kOk;
  }
  // Every row but the last with its padding to 32 bits; the last may lack its padding.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(h_.width) * h_.bits + 31) / 32 * 4;
  const std::uint64_t lastRow = (static_cast<std::uint64_t>(h_.width) * h_.bits + 7) / 8;
  const std::uint64_t need = rowBytes * static_cast<std::uint64_t>(h_.height - 1) + lastRow;
  return need > in_.size() - dataStart_ ? ZR_ETRUNCATED : kOk;
}

// 1, 2 or 4 bits a pixel, the leftmost in the high bits.
void UnpackRow(const std::uint8_t* src, int bits, int width, std::uint8_t* dest) {
  if (bits == 1) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const unsigned b = *src++;
      for (int k = 0; k < 8; ++k) dest[x + k] = static_cast<std::uint8_t>(b >> (7 - k) & 1);
    }
    for (int k = 0; x < width; ++x, ++k)
      dest[x] = static_cast<std::uint8_t>(*src >> (7 - k) & 1);
    return;
  }
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - bits * (x % perByte + 1);
    dest[x] = static_cast<std::uint8_t>((src[x / perByte] >> shift) & mask);
  }
}

Code Decoder::DecodeRows(gdi::Bitmap& bitmap) {
  const int width = bitmap.width, height = bitmap.height;
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * h_.bits + 31) / 32 * 4;
  const std::size_t used = (static_cast<std::size_t>(width) * h_.bits + 7) / 8;
  if (!in_.Seek(dataStart_)) return Failed();
  const Channel red(h_.masks[0]), green(h_.masks[1]), blue(h_.masks[2]);
  const bool plain32 = h_.bits == 32 && h_.masks[0] == 0xFF0000 && h_.masks[1] == 0xFF00 &&
                       h_.masks[2] == 0xFF;
  std::span<const std::uint8_t> view;
  for (int r = 0; r < height; ++r) {
    // The last row's padding may be missing.
    if (!in_.View(r + 1 < height ? rowBytes : used, view)) return Failed();
    const std::uint8_t* src = view.data();
    const int y = RowOf(r);
    switch (h_.bits) {
      case 1: case 2: case 4:
        UnpackRow(src, h_.bits, width, bitmap.row(y));
        break;
      case 8:
        std::memcpy(bitmap.row(y), src, static_cast<std::size_t>(width));
        break;
      case 24: {
        gdi::Pixel* out = bitmap.row32(y);
        for (int x = 0; x < width; ++x, src += 3) out[x] = gdi::MakePixel(src[2], src[1], src[0]);
        break;
      }
      case 16: {
        gdi::Pixel* out = bitmap.row32(y);
        for (int x = 0; x < width; ++x, src += 2) {
          const std::uint32_t p = src[0] | std::uint32_t{src[1]} << 8;
          out[x] = gdi::MakePixel(red(p), green(p), blue(p));
        }
        break;
      }
      case 32: {
        gdi::Pixel* out = bitmap.row32(y);
        if (plain32) {
          for (int x = 0; x < width; ++x, src += 4)
            out[x] = gdi::MakePixel(src[2], src[1], src[0]);
          break;
        }
        for (int x = 0; x < width; ++x, src += 4) {
          const std::uint32_t p = src[0] | std::uint32_t{src[1]} << 8 |
                                  std::uint32_t{src[2]} << 16 | std::uint32_t{src[3]} << 24;
          out[x] = gdi::MakePixel(red(p), green(p), blue(p));
        }
        break;
      }
    }
  }
  return kOk;
}

// One pass over the RLE data: with a bitmap, writes the pixels; without, only follows
// the codes, to learn before anything is allocated whether the data ends too early.
Code Decoder::RunRle(gdi::Bitmap* bitmap) {
  if (!in_.Seek(dataStart_)) return Failed();
  // The RLE data, from its start to the end of the file.
  ByteStream data(in_);
  const bool rle4 = h_.compression == kRle4;
  const std::int64_t width = h_.width, height = h_.height;
  std::int64_t x = 0, r = 0;  // r counts rows in the order of the data
  std::uint8_t* row = bitmap != nullptr ? bitmap->row(RowOf(0)) : nullptr;
  std::array<std::uint8_t, 256> copy{};  // an absolute run's bytes and padding
  // Data that stops before the end code: the end once the last row was reached.
  const auto ended = [&]() -> Code {
    if (in_.error() == ZR_EOPEN) return ZR_EOPEN;
    return r >= height - 1 ? kOk : ZR_ETRUNCATED;
  };
  for (;;) {
    std::uint8_t count = 0, value = 0;
    if (!data.Next(count) || !data.Next(value)) return ended();
    if (count > 0) {
      // A run of one value (RLE4: two nibbles in turn), clipped at the row's end.
      const std::int64_t n = std::min<std::int64_t>(count, width - x);
      if (row != nullptr && !rle4) {
        std::memset(row + x, value, static_cast<std::size_t>(n));
      } else if (row != nullptr) {
        const std::uint8_t pair[2] = {static_cast<std::uint8_t>(value >> 4),
                                      static_cast<std::uint8_t>(value & 0x0F)};
        for (std::int64_t i = 0; i < n; ++i) row[x + i] = pair[i & 1];
      }
      x += n;
      continue;
    }
    switch (value) {
      case 0:  // end of row
        x = 0;
        if (++r >= height) return kOk;
        if (row != nullptr) row = bitmap->row(RowOf(r));
        break;
      case 1:  // end of picture
        return kOk;
      case 2: {  // delta
        std::uint8_t dx = 0, dy = 0;
        if (!data.Next(dx) || !data.Next(dy)) return ended();
        x = std::min(x + dx, width);
        r += dy;
        if (r >= height) return kOk;
        if (row != nullptr) row = bitmap->row(RowOf(r));
        break;
      }
      default: {  // absolute: `value` pixels, padded to a 16-bit word
        const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
        if (!data.Take(copy.data(), bytes + (bytes & 1))) return ended();
        const std::int64_t n = std::min<std::int64_t>(value, width - x);
        if (row != nullptr && !rle4) {
          std::memcpy(row + x, copy.data(), static_cast<std::size_t>(n));
        } else if (row != nullptr) {
          for (std::int64_t i = 0; i < n; ++i)
            row[x + i] = static_cast<std::uint8_t>(i & 1 ? copy[i / 2] & 0x0F : copy[i / 2] >> 4);
        }
        x += n;
        break;
      }
    }
  }
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Decoder decoder(in);
  return decoder.Decode(out);
}

}  // namespace zarn::bmp
