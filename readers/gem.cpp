// SPDX-License-Identifier: MIT
#include "gem.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zarn::gem {
namespace {

constexpr std::uint64_t kStandardHeaderBytes = 16;
constexpr int kXimgHeaderWords = 11;
constexpr int kMostLinesPerLine = 256;  // a replication count of 0
constexpr std::uint64_t kMostBytesPerByte = 255;

// The GEM pen colours of 2 to 4 plane pictures at ffmpeg's levels.
constexpr std::array<gdi::Pixel, 16> kPenColours = {
    gdi::MakePixel(0xFF, 0xFF, 0xFF), gdi::MakePixel(0xFF, 0x00, 0x00),
    gdi::MakePixel(0x00, 0xFF, 0x00), gdi::MakePixel(0xFF, 0xFF, 0x00),
    gdi::MakePixel(0x00, 0x00, 0xFF), gdi::MakePixel(0xFF, 0x00, 0xFF),
    gdi::MakePixel(0x00, 0xFF, 0xFF), gdi::MakePixel(0xAE, 0xAE, 0xAE),
    gdi::MakePixel(0x55, 0x55, 0x55), gdi::MakePixel(0xAE, 0x00, 0x00),
    gdi::MakePixel(0x00, 0xAE, 0x00), gdi::MakePixel(0xAE, 0xAE, 0x00),
    gdi::MakePixel(0x00, 0x00, 0xAE), gdi::MakePixel(0xAE, 0x00, 0xAE),
    gdi::MakePixel(0x00, 0xAE, 0xAE), gdi::MakePixel(0x00, 0x00, 0x00),
};

enum class Layout : std::uint8_t { Planar, Rgb565, Rgb888 };

struct Header {
  std::uint16_t version = 0;
  std::uint16_t headerWords = 0;
  std::uint16_t planes = 0;
  std::uint16_t patternLength = 0;
  std::uint16_t pixelWidth = 0, pixelHeight = 0;  // microns
  std::uint16_t width = 0, height = 0;
  bool ximg = false;
  std::uint16_t colourModel = 0;
};

// The picture as the header describes it.
struct Shape {
  Layout layout = Layout::Planar;
  int planes = 1;             // planes a line is stored in (1 for true colour)
  std::size_t lineBytes = 0;  // of each plane
};

std::uint8_t FromPerMille(std::uint16_t value) {
  const unsigned v = std::min<unsigned>(value, 1000);
  return static_cast<std::uint8_t>((v * 255 + 500) / 1000);
}

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

Code ReadHeader(ByteReader& in, Header& h) {
  if (in.size() < kStandardHeaderBytes) return ZR_ETRUNCATED;
  if (!in.Seek(0) || !in.U16BE(h.version) || !in.U16BE(h.headerWords) || !in.U16BE(h.planes) ||
      !in.U16BE(h.patternLength) || !in.U16BE(h.pixelWidth) || !in.U16BE(h.pixelHeight) ||
      !in.U16BE(h.width) || !in.U16BE(h.height))
    return in.error();
  if (h.headerWords < 8) return ZR_EFORMAT;
  if (in.size() < std::uint64_t{h.headerWords} * 2) return ZR_ETRUNCATED;
  if (h.headerWords >= kXimgHeaderWords) {
    std::array<std::uint8_t, 4> tag{};
    if (!in.Read(tag) || !in.U16BE(h.colourModel)) return in.error();
    h.ximg = std::memcmp(tag.data(), "XIMG", 4) == 0;
  }
  return kOk;
}

Code CheckHeader(const Header& h, Shape& shape) {
  if (h.planes == 0 || h.width == 0 || h.height == 0) return ZR_ECORRUPT;
  const std::size_t width = h.width;
  if (h.planes <= 8) {
    if (h.planes >= 5 && h.planes <= 7 && !h.ximg) return ZR_EUNSUPPORTED;
    if (h.ximg && h.colourModel != 0) return ZR_EUNSUPPORTED;
    shape = {Layout::Planar, h.planes, (width + 7) / 8};
  } else if (h.planes == 16) {
    shape = {Layout::Rgb565, 1, (h.ximg ? (width + 7) / 8 * 8 : width) * 2};
  } else if (h.planes == 24) {
    shape = {Layout::Rgb888, 1, (h.ximg ? (width + 15) / 16 * 16 : width) * 3};
  } else {
    return ZR_EUNSUPPORTED;
  }
  const std::int64_t pixelBytes = shape.layout == Layout::Planar ? 1 : 4;
  if (std::int64_t{h.width} * h.height * pixelBytes > gdi::MaxBitmapBytes) return ZR_ETOOLARGE;
  return kOk;
}

// Fewest bytes of data that could fill the picture: every group of up to 256 lines
// needs one line of codes, and no code yields more than 255 bytes of a plane's line
// for each byte it takes.
std::uint64_t LeastDataBytes(const Header& h, const Shape& shape) {
  const std::uint64_t groups = (std::uint64_t{h.height} + kMostLinesPerLine - 1) / kMostLinesPerLine;
  const std::uint64_t perPlane = (shape.lineBytes + kMostBytesPerByte - 1) / kMostBytesPerByte;
  return groups * static_cast<std::uint64_t>(shape.planes) * perPlane;
}

Code FillPalette(ByteReader& in, const Header& h, gdi::Bitmap& bitmap) {
  auto& palette = bitmap.palette;
  palette.fill(gdi::MakePixel(0, 0, 0));
  const int colours = 1 << h.planes;
  if (h.planes == 1) {
    palette[0] = gdi::White;
    palette[1] = gdi::MakePixel(0, 0, 0);
  } else if (h.planes <= 4) {
    std::copy_n(kPenColours.begin(), colours, palette.begin());
  } else if (h.planes == 8) {
    for (int i = 0; i < 256; ++i) {
      const auto grey = static_cast<std::uint8_t>(255 - ReverseBits(static_cast<std::uint8_t>(i)));
      palette[i] = gdi::MakePixel(grey, grey, grey);
    }
  }
  if (!h.ximg) return kOk;
  const int held = (h.headerWords - kXimgHeaderWords) / 3;
  const int entries = std::min(colours, held);
  if (!in.Seek(kXimgHeaderWords * 2)) return in.error();
  for (int i = 0; i < entries; ++i) {
    std::uint16_t r = 0, g = 0, b = 0;
    if (!in.U16BE(r) || !in.U16BE(g) || !in.U16BE(b)) return in.error();
    palette[i] = gdi::MakePixel(FromPerMille(r), FromPerMille(g), FromPerMille(b));
  }
  return kOk;
}

// Decodes the codes of one line, plane by plane, into `line` (planes x lineBytes).
class LineDecoder {
 public:
  LineDecoder(ByteReader& in, const Header& h, const Shape& shape)
      : in_(in), patternLength_(h.patternLength), shape_(shape) {}

  // The next line; `repeat` says how many lines it stands for. A null `line` checks
  // the codes and writes nothing.
  Code Next(std::uint8_t* line, int& repeat) {
    repeat = 1;
    for (int p = 0; p < shape_.planes; ++p) {
      const Code code = Plane(line ? line + p * shape_.lineBytes : nullptr, repeat);
      if (code != kOk) return code;
    }
    return kOk;
  }

 private:
  Code Plane(std::uint8_t* dest, int& repeat) {
    const std::size_t size = shape_.lineBytes;
    std::size_t at = 0;
    std::uint8_t op = 0, count = 0;
    while (at < size) {
      if (!in_.U8(op)) return in_.error();
      if (op == 0x80) {  // bit string
        if (!in_.U8(count)) return in_.error();
        const std::size_t n = count == 0 ? 256 : count;
        std::span<const std::uint8_t> bytes;
        if (!in_.View(n, bytes)) return in_.error();
        const std::size_t k = std::min(n, size - at);
        if (dest) std::memcpy(dest + at, bytes.data(), k);
        at += k;
      } else if (op != 0) {  // solid run
        const std::size_t k = std::min<std::size_t>(op & 0x7F, size - at);
        if (dest) std::memset(dest + at, (op & 0x80) ? 0xFF : 0x00, k);
        at += k;
      } else {
        if (!in_.U8(count)) return in_.error();
        if (count != 0) {  // pattern run
          std::span<const std::uint8_t> pattern;
          if (!in_.View(patternLength_, pattern)) return in_.error();
          if (pattern.empty()) continue;
          if (!dest) {
            at = std::min<std::size_t>(size, at + count * pattern.size());
            continue;
          }
          for (int i = 0; i < count && at < size; ++i) {
            const std::size_t k = std::min(pattern.size(), size - at);
            std::memcpy(dest + at, pattern.data(), k);
            at += k;
          }
        } else {  // 0x00 0x00 0xFF n: line replication
          std::uint8_t marker = 0, lines = 0;
          if (!in_.U8(marker)) return in_.error();
          if (marker != 0xFF) return ZR_ECORRUPT;
          if (!in_.U8(lines)) return in_.error();
          repeat = lines == 0 ? kMostLinesPerLine : lines;
        }
      }
    }
    return kOk;
  }

  ByteReader& in_;
  std::size_t patternLength_;
  Shape shape_;
};

Code Scan(ByteReader& in, const Header& h, const Shape& shape, std::uint64_t dataStart) {
  if (!in.Seek(dataStart)) return in.error();
  LineDecoder decoder(in, h, shape);
  for (int y = 0, repeat = 1; y < h.height; y += repeat)
    if (const Code code = decoder.Next(nullptr, repeat); code != kOk) return code;
  return kOk;
}

// One decoded line into row y of the bitmap.
void PutLine(const std::uint8_t* line, const Shape& shape, gdi::Bitmap& bitmap, int y) {
  const int width = bitmap.width;
  switch (shape.layout) {
    case Layout::Planar: {
      std::uint8_t* row = bitmap.row(y);
      for (int x = 0; x < width; ++x) {
        const std::size_t byte = static_cast<std::size_t>(x) >> 3;
        const int shift = 7 - (x & 7);
        unsigned index = 0;
        for (int p = 0; p < shape.planes; ++p)
          index |= ((line[p * shape.lineBytes + byte] >> shift) & 1u) << p;
        row[x] = static_cast<std::uint8_t>(index);
      }
      break;
    }
    case Layout::Rgb565: {
      gdi::Pixel* row = bitmap.row32(y);
      for (int x = 0; x < width; ++x) {
        const unsigned v = (unsigned{line[2 * x]} << 8) | line[2 * x + 1];
        const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
        row[x] = gdi::MakePixel(static_cast<std::uint8_t>((r << 3) | (r >> 2)),
                                static_cast<std::uint8_t>((g << 2) | (g >> 4)),
                                static_cast<std::uint8_t>((b << 3) | (b >> 2)));
      }
      break;
    }
    case Layout::Rgb888: {
      gdi::Pixel* row = bitmap.row32(y);
      for (int x = 0; x < width; ++x)
        row[x] = gdi::MakePixel(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
      break;
    }
  }
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Header h;
  Shape shape;
  Code code = ReadHeader(in, h);
  if (code == kOk) code = CheckHeader(h, shape);
  if (code != kOk) return code;
  const std::uint64_t headerBytes = std::uint64_t{h.headerWords} * 2;
  if (in.size() - headerBytes < LeastDataBytes(h, shape)) return ZR_ETRUNCATED;
  // A pass over the codes alone, which costs no memory and time only in proportion to
  // the file, refuses data that ends early or contradicts itself before the bitmap is
  // allocated.
  if ((code = Scan(in, h, shape, headerBytes)) != kOk) return code;

  const bool indexed = shape.layout == Layout::Planar;
  // Every row is written below (or the bitmap is dropped), so it is not cleared first.
  auto bitmap = gdi::NewBitmapForOverwrite(h.width, h.height,
                                           indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed && (code = FillPalette(in, h, *bitmap)) != kOk) return code;

  std::vector<std::uint8_t> line(shape.lineBytes * static_cast<std::size_t>(shape.planes));
  if (!in.Seek(headerBytes)) return in.error();
  LineDecoder decoder(in, h, shape);
  for (int y = 0; y < bitmap->height;) {
    int repeat = 1;
    if ((code = decoder.Next(line.data(), repeat)) != kOk) return code;
    PutLine(line.data(), shape, *bitmap, y);
    const int last = std::min(bitmap->height, y + repeat);
    for (int copy = y + 1; copy < last; ++copy)
      std::memcpy(bitmap->row(copy), bitmap->row(y), bitmap->stride());
    y = last;
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::gem
