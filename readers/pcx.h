// SPDX-License-Identifier: MIT
// PCX pictures: header versions 0 to 5, run-length encoded or stored, with
//   1 bit x 1 plane         two colours, the header's first two; a header without two
//                           (version 3 writes zeros there) means a clear bit is black
//                           and a set bit white;
//   1 bit x 2, 3, 4 planes  4, 8, 16 colours, plane i gives bit i of the index;
//   2 or 4 bits x 1 plane   4 or 16 colours, the leftmost pixel in the high bits;
//   8 bits x 1 plane        256 colours from the palette after the 0x0C byte that
//                           starts the file's last 769 bytes;
//   8 bits x 3 or 4 planes  red, green, blue (and an alpha plane, which is ignored).
// The two-colour rule is netpbm's. ImageMagick 6 shows every set bit black whatever the
// header says, which turns the black-on-white pictures that netpbm and scanner software
// write (header: black, white) into white on black.
// Up to 16 colours come from the header's palette, except in version 3 ("no palette
// information"), which uses the default EGA palette. The CGA palette bits that some
// early writers put into the header are not interpreted: the header's first four
// colours are used as they stand, as ImageMagick, netpbm and ffmpeg do.
//
// Each scanline holds bytes-per-line bytes for every plane, one plane after the other;
// bytes past the picture's width are padding. The runs of the encoding form one stream
// over the whole picture, so a run may carry on into the next scanline or plane.
//
// A picture comes back whole: palette pictures as Indexed8 bitmaps (every pixel an
// index, the palette filled, the unused entries black), the others as Rgb32. A file
// that ends early yields ZR_ETRUNCATED and no bitmap, as do the reference decoders,
// whatever part of it is missing: header, data or an 8-bit picture's palette trailer.
// An 8-bit file that is long enough but has no 0x0C where its trailer must start is
// ZR_ECORRUPT. Nothing is allocated before the header and the file size show that the
// picture fits gdi::MaxBitmapBytes and that the data could fill it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::pcx {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kPaletteTrailerSize = 769;  // 0x0C and 256 RGB triplets

struct Header {
  std::uint8_t manufacturer = 0;  // 0x0A
  std::uint8_t version = 0;
  std::uint8_t encoding = 0;      // 0 stored, 1 run-length
  std::uint8_t bitsPerPixel = 0;  // in each plane
  std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::array<std::uint8_t, 48> palette{};  // 16 RGB triplets
  std::uint8_t planes = 0;
  std::uint16_t bytesPerLine = 0;  // of each plane

  int width() const { return int{xMax} - int{xMin} + 1; }
  int height() const { return int{yMax} - int{yMin} + 1; }
};

// Decodes one PCX picture, read whole, from `in`.
class Decoder {
 public:
  explicit Decoder(ByteReader& in) : in_(in) {}

  // kOk with the picture in `out`, or a ZR_ code with `out` untouched.
  Code Decode(std::unique_ptr<gdi::Bitmap>& out);

 private:
  enum class Layout : std::uint8_t { Packed, Planar, Indexed8, TrueColor };

  Code ReadHeader();
  Code CheckHeader();
  Code LocateData();
  std::uint64_t PictureBytes() const;  // of every scanline and plane, padding included
  Code CheckDataSize(std::uint64_t dataBytes) const;
  Code ReadTrailerPalette();
  Code MissingTrailer() const;
  void FillPalette(gdi::Bitmap& bitmap) const;
  Code DecodeRows(gdi::Bitmap& bitmap) const;

  ByteReader& in_;
  Header header_;
  Layout layout_ = Layout::Packed;
  std::uint64_t dataBytes_ = 0;                 // between the header and the trailer
  std::array<std::uint8_t, 768> trailer_{};     // 256 colours of an 8-bit picture
};

}  // namespace zarn::pcx
