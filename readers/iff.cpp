// SPDX-License-Identifier: MIT
#include "iff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "packbits.h"

namespace zarn::iff {
namespace {

constexpr std::uint32_t Id(const char (&s)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(s[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(s[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(s[2])} << 8 | static_cast<std::uint8_t>(s[3]);
}

constexpr std::uint32_t kForm = Id("FORM");
// The groups an IFF file starts with; only a FORM holds a picture that is read.
constexpr const char* kGroups[] = {"FORM", "LIST", "CAT "};
constexpr std::uint32_t kIlbm = Id("ILBM");
constexpr std::uint32_t kPbm = Id("PBM ");
constexpr std::uint32_t kBmhd = Id("BMHD");
constexpr std::uint32_t kCmap = Id("CMAP");
constexpr std::uint32_t kCamg = Id("CAMG");
constexpr std::uint32_t kBody = Id("BODY");

constexpr std::size_t kBmhdSize = 20;
constexpr std::uint32_t kModeHalfBrite = 0x80;
constexpr std::uint32_t kModeHam = 0x800;
constexpr std::uint8_t kMaskPlane = 1;  // masking: a mask plane follows the colour planes
constexpr std::uint8_t kMaxMasking = 3;
constexpr int kMaxRun = 128;            // bytes one ByteRun1 code and its value yield

// Eight pixels of one plane byte, one byte each, leftmost first in memory, each 0 or 1.
constexpr std::array<std::uint64_t, 256> MakeSpread() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint64_t v = 0;
    for (unsigned j = 0; j < 8; ++j) {
      const std::uint64_t bit = (b >> (7 - j)) & 1u;
      const unsigned at = std::endian::native == std::endian::little ? j : 7 - j;
      v |= bit << (8 * at);
    }
    table[b] = v;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = MakeSpread();

// `planes` plane rows of `rowBytes` bytes each, one after the other, into one byte a
// pixel (rowBytes * 8 of them): plane p gives bit p.
void Deplane(const std::uint8_t* src, std::size_t rowBytes, int planes, std::uint8_t* dest) {
  std::memset(dest, 0, rowBytes * 8);
  for (int p = 0; p < planes; ++p) {
    const std::uint8_t* plane = src + static_cast<std::size_t>(p) * rowBytes;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      std::uint64_t eight;
      std::memcpy(&eight, dest + 8 * i, 8);
      eight |= kSpread[plane[i]] << p;
      std::memcpy(dest + 8 * i, &eight, 8);
    }
  }
}

// The body's bytes as they were before compression: one stream over every row and
// plane, from the next `bytes` bytes of the reader. Fill takes the next n bytes (into
// nowhere when dest is null) and fails when the data ends first.
class Stream {
 public:
  Stream(ByteReader& in, std::uint64_t bytes, bool byteRun) : data_(in, bytes), byteRun_(byteRun) {}

  bool Fill(std::uint8_t* dest, std::size_t n) {
    return byteRun_ ? data_.Fill(dest, n) : data_.Take(dest, n);
  }

 private:
  PackBits data_;
  bool byteRun_;
};

struct Header {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t planes = 0;
  std::uint8_t masking = 0;
  std::uint8_t compression = 0;
  std::uint16_t transparent = 0;  // read, not used
  std::uint8_t xAspect = 0, yAspect = 0;
};

class Decoder {
 public:
  explicit Decoder(ByteReader& in) : in_(in) {}
  Code Decode(std::unique_ptr<gdi::Bitmap>& out);

 private:
  enum class Layout : std::uint8_t { Indexed, HalfBrite, Ham, TrueColor, Chunky };

  Code ReadForm();
  Code ReadChunk(std::uint32_t id, std::uint64_t at, std::uint64_t size);
  Code CheckHeader();
  Code CheckDataSize();
  Code ChoosePbmPadding();
  void FillPalette(gdi::Bitmap& bitmap) const;
  Code DecodeRows(gdi::Bitmap& bitmap) const;
  void HamRow(const std::uint8_t* indices, int width, gdi::Pixel* row) const;
  Code Failed() const { return in_.error() == ZR_EOPEN ? ZR_EOPEN : ZR_ETRUNCATED; }

  ByteReader& in_;
  std::uint32_t type_ = 0;  // ILBM or PBM
  Header header_;
  bool haveHeader_ = false;
  std::array<std::uint8_t, 768> cmap_{};
  int colours_ = -1;  // in the CMAP; -1 without one
  std::uint32_t mode_ = 0;
  std::uint64_t body_ = 0;       // offset of the BODY's data
  std::uint64_t bodyBytes_ = 0;  // of it within the file

  Layout layout_ = Layout::Indexed;
  int holdBits_ = 0;           // HAM: 4 or 6
  std::size_t rowBytes_ = 0;   // of one plane row (ILBM) or one row (PBM), padding included
  int planeRows_ = 0;          // plane rows in each picture row, the mask's included
};

Code Decoder::Decode(std::unique_ptr<gdi::Bitmap>& out) {
  Code code = ReadForm();
  if (code == kOk) code = CheckHeader();
  if (code == kOk) code = CheckDataSize();
  if (code == kOk && layout_ == Layout::Chunky) code = ChoosePbmPadding();
  if (code != kOk) return code;

  const bool indexed = layout_ != Layout::Ham && layout_ != Layout::TrueColor;
  // Every pixel is written below (or the bitmap is dropped), so it is not cleared first.
  auto bitmap = gdi::NewBitmapForOverwrite(header_.width, header_.height,
                                           indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed) FillPalette(*bitmap);
  code = DecodeRows(*bitmap);
  if (code != kOk) return code;
  out = std::move(bitmap);
  return kOk;
}

// The FORM's chunks up to the BODY.
Code Decoder::ReadForm() {
  const std::uint64_t size = in_.size();
  if (size == 0) return ZR_ETRUNCATED;
  // The group's name, or as much of it as the file holds.
  std::array<std::uint8_t, 4> name{};
  const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, 4));
  if (!in_.Seek(0) || !in_.Read(std::span(name).first(have))) return in_.error();
  const bool iff = std::any_of(std::begin(kGroups), std::end(kGroups), [&](const char* group) {
    return std::memcmp(name.data(), group, have) == 0;
  });
  if (!iff) return ZR_EFORMAT;
  if (size < 12) return ZR_ETRUNCATED;

  std::uint32_t group = 0, formSize = 0;
  if (!in_.Seek(0) || !in_.U32BE(group) || !in_.U32BE(formSize) || !in_.U32BE(type_))
    return in_.error();
  if (group != kForm) return ZR_EUNSUPPORTED;  // LIST or CAT
  if (type_ != kIlbm && type_ != kPbm) return ZR_EUNSUPPORTED;
  if (formSize < 4) return ZR_ECORRUPT;

  const std::uint64_t declaredEnd = 8 + std::uint64_t{formSize};
  const std::uint64_t end = std::min(declaredEnd, size);
  std::uint64_t at = 12;
  while (at + 8 <= end) {
    std::uint32_t id = 0, length = 0;
    if (!in_.Seek(at) || !in_.U32BE(id) || !in_.U32BE(length)) return in_.error();
    const std::uint64_t data = at + 8;
    if (id == kBody) {
      if (!haveHeader_) return ZR_ECORRUPT;
      body_ = data;
      bodyBytes_ = std::min<std::uint64_t>(length, size - data);
      return kOk;
    }
    if (data + length > size) return ZR_ETRUNCATED;
    if (const Code code = ReadChunk(id, data, length); code != kOk) return code;
    at = data + length + (length & 1u);
  }
  // No BODY.
  if (declaredEnd > size) return ZR_ETRUNCATED;
  if (haveHeader_ && header_.planes == 0) return ZR_EUNSUPPORTED;  // a colour map alone
  return ZR_ECORRUPT;
}

Code Decoder::ReadChunk(std::uint32_t id, std::uint64_t at, std::uint64_t size) {
  if (!in_.Seek(at)) return in_.error();
  if (id == kBmhd) {
    if (size < kBmhdSize) return ZR_ECORRUPT;
    std::array<std::uint8_t, kBmhdSize> b{};
    if (!in_.Read(b)) return in_.error();
    const auto u16 = [&b](std::size_t at) {
      return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
    };
    // Bytes 4 to 7 place the picture, 18 and 19 give the page size: neither is used.
    Header& h = header_;
    h.width = u16(0);
    h.height = u16(2);
    h.planes = b[8];
    h.masking = b[9];
    h.compression = b[10];
    h.transparent = u16(12);
    h.xAspect = b[14];
    h.yAspect = b[15];
    haveHeader_ = true;
  } else if (id == kCmap) {
    if (size < 3) return ZR_ECORRUPT;
    colours_ = static_cast<int>(std::min<std::uint64_t>(size / 3, 256));
    if (!in_.Read(std::span(cmap_).first(static_cast<std::size_t>(colours_) * 3)))
      return in_.error();
  } else if (id == kCamg) {
    if (size < 4) return ZR_ECORRUPT;
    if (!in_.U32BE(mode_)) return in_.error();
  }
  return kOk;
}

Code Decoder::CheckHeader() {
  const Header& h = header_;
  if (h.compression > 1 || h.masking > kMaxMasking) return ZR_EUNSUPPORTED;
  if (h.planes == 0) return ZR_EUNSUPPORTED;  // a colour map alone
  if (h.width == 0 || h.height == 0) return ZR_ECORRUPT;

  const bool maskPlane = h.masking == kMaskPlane;
  if (type_ == kPbm) {
    if (h.planes != 8 || maskPlane) return ZR_EUNSUPPORTED;
    layout_ = Layout::Chunky;
    rowBytes_ = h.width;  // padding decided by ChoosePbmPadding
    planeRows_ = 1;
  } else {
    if (h.planes == 24) {
      layout_ = Layout::TrueColor;
    } else if (h.planes > 8) {
      return ZR_EUNSUPPORTED;
    } else if ((mode_ & kModeHam) != 0 && h.planes >= 5) {
      layout_ = Layout::Ham;
      holdBits_ = h.planes <= 6 ? 4 : 6;
    } else if ((mode_ & kModeHalfBrite) != 0 && (mode_ & kModeHam) == 0 && h.planes == 6) {
      layout_ = Layout::HalfBrite;
    } else {
      layout_ = Layout::Indexed;
    }
    rowBytes_ = (std::size_t{h.width} + 15) / 16 * 2;
    planeRows_ = h.planes + (maskPlane ? 1 : 0);
  }

  const std::int64_t pixelBytes = layout_ == Layout::Ham || layout_ == Layout::TrueColor ? 4 : 1;
  if (std::int64_t{h.width} * h.height * pixelBytes > gdi::MaxBitmapBytes) return ZR_ETOOLARGE;
  return kOk;
}

// A stored body holds at least every byte of the picture; a ByteRun1 code and its
// value yield at most 128 bytes. Data that cannot fill the picture is refused before
// anything is allocated.
Code Decoder::CheckDataSize() {
  const std::uint64_t picture =
      std::uint64_t{rowBytes_} * static_cast<std::uint64_t>(planeRows_) * header_.height;
  const std::uint64_t most =
      header_.compression == 1 ? bodyBytes_ / 2 * kMaxRun : bodyBytes_;
  return picture > most ? ZR_ETRUNCATED : kOk;
}

// PBM rows of an odd width: padded to an even length when the data holds that many
// bytes. For a compressed body that takes a pass over the runs, which costs no memory.
Code Decoder::ChoosePbmPadding() {
  if (header_.width % 2 == 0) return kOk;
  const std::uint64_t padded = (std::uint64_t{header_.width} + 1) * header_.height;
  bool fits = false;
  if (header_.compression == 0) {
    fits = bodyBytes_ >= padded;
  } else {
    if (!in_.Seek(body_)) return in_.error();
    Stream stream(in_, bodyBytes_, true);
    fits = stream.Fill(nullptr, static_cast<std::size_t>(padded));
    if (!fits && in_.error() == ZR_EOPEN) return ZR_EOPEN;
  }
  if (fits) rowBytes_ = std::size_t{header_.width} + 1;
  return kOk;
}

void Decoder::FillPalette(gdi::Bitmap& bitmap) const {
  auto& palette = bitmap.palette;
  palette.fill(gdi::MakePixel(0, 0, 0));
  const int planes = layout_ == Layout::Chunky ? 8 : header_.planes;
  if (colours_ < 0) {
    // No CMAP: grey, from black for 0 to white for the largest index.
    const int top = (1 << planes) - 1;
    for (int i = 0; i <= top; ++i) {
      const auto v = static_cast<std::uint8_t>((i * 255 + top / 2) / top);
      palette[i] = gdi::MakePixel(v, v, v);
    }
    return;
  }
  for (int i = 0; i < colours_; ++i)
    palette[i] = gdi::MakePixel(cmap_[3 * i], cmap_[3 * i + 1], cmap_[3 * i + 2]);
  if (layout_ == Layout::HalfBrite) {
    for (int i = 0; i < 32; ++i) {
      const gdi::Pixel p = palette[i];
      palette[32 + i] = gdi::MakePixel(gdi::Red(p) / 2, gdi::Green(p) / 2, gdi::Blue(p) / 2);
    }
  }
}

void Decoder::HamRow(const std::uint8_t* indices, int width, gdi::Pixel* row) const {
  const int hold = holdBits_;
  const unsigned mask = (1u << hold) - 1;
  // A held value as an 8-bit component: its bits repeated downwards.
  const auto scale = [hold](unsigned v) {
    return static_cast<std::uint8_t>(v << (8 - hold) | v >> (2 * hold - 8));
  };
  const auto base = [&](unsigned i) -> gdi::Pixel {
    if (colours_ < 0) {
      const std::uint8_t v = scale(i);
      return gdi::MakePixel(v, v, v);
    }
    if (static_cast<int>(i) >= colours_) return gdi::MakePixel(0, 0, 0);
    return gdi::MakePixel(cmap_[3 * i], cmap_[3 * i + 1], cmap_[3 * i + 2]);
  };
  gdi::Pixel colour = base(0);
  std::uint8_t r = gdi::Red(colour), g = gdi::Green(colour), b = gdi::Blue(colour);
  for (int x = 0; x < width; ++x) {
    const unsigned v = indices[x];
    const unsigned value = v & mask;
    switch (v >> hold) {
      case 0:
        colour = base(value);
        r = gdi::Red(colour);
        g = gdi::Green(colour);
        b = gdi::Blue(colour);
        break;
      case 1:
        b = scale(value);
        break;
      case 2:
        r = scale(value);
        break;
      default:
        g = scale(value);
        break;
    }
    row[x] = gdi::MakePixel(r, g, b);
  }
}

Code Decoder::DecodeRows(gdi::Bitmap& bitmap) const {
  if (!in_.Seek(body_)) return in_.error();
  Stream stream(in_, bodyBytes_, header_.compression == 1);
  const int width = bitmap.width;

  if (layout_ == Layout::Chunky) {
    const std::size_t padding = rowBytes_ - static_cast<std::size_t>(width);
    for (int y = 0; y < bitmap.height; ++y) {
      if (!stream.Fill(bitmap.row(y), static_cast<std::size_t>(width)) ||
          !stream.Fill(nullptr, padding))
        return Failed();
    }
    return kOk;
  }

  std::vector<std::uint8_t> line(rowBytes_ * static_cast<std::size_t>(planeRows_));
  std::vector<std::uint8_t> pixels(rowBytes_ * 8 * (layout_ == Layout::TrueColor ? 3 : 1));
  for (int y = 0; y < bitmap.height; ++y) {
    if (!stream.Fill(line.data(), line.size())) return Failed();
    switch (layout_) {
      case Layout::Indexed:
      case Layout::HalfBrite:
        Deplane(line.data(), rowBytes_, header_.planes, pixels.data());
        std::memcpy(bitmap.row(y), pixels.data(), static_cast<std::size_t>(width));
        break;
      case Layout::Ham:
        Deplane(line.data(), rowBytes_, header_.planes, pixels.data());
        HamRow(pixels.data(), width, bitmap.row32(y));
        break;
      case Layout::TrueColor: {
        const std::size_t n = rowBytes_ * 8;
        for (int c = 0; c < 3; ++c)
          Deplane(line.data() + 8 * rowBytes_ * static_cast<std::size_t>(c), rowBytes_, 8,
                  pixels.data() + n * static_cast<std::size_t>(c));
        gdi::Pixel* row = bitmap.row32(y);
        for (int x = 0; x < width; ++x)
          row[x] = gdi::MakePixel(pixels[x], pixels[n + x], pixels[2 * n + x]);
        break;
      }
      case Layout::Chunky:
        break;
    }
  }
  return kOk;
}

}  // namespace

Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out) {
  Decoder decoder(in);
  return decoder.Decode(out);
}

}  // namespace zarn::iff
