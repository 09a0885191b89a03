// SPDX-License-Identifier: MIT
// Truevision (TGA) pictures, read whole into a new bitmap.
//
// The file starts with an 18-byte header (all numbers little-endian): image-ID length,
// colour-map type (0 none, 1 present), image type, colour-map first index, length and
// entry size, x and y origin (not used), width, height, pixel depth and the image
// descriptor (bits 0-3 attribute bits, bit 4 right-to-left, bit 5 top-to-bottom, bits
// 6-7 interleaving). The image ID follows and is skipped, then the colour map, then
// the pixels. The footer and extension area of version 2 files are not read.
//
// Image types 1 (colour-mapped), 2 (true colour) and 3 (grey), stored, and 9, 10, 11,
// the same run-length encoded. Run-length data is one stream of packets over the whole
// picture, so a packet may carry on into the next scanline: a header byte whose low
// seven bits plus one count pixels, followed by one pixel to repeat (high bit set) or
// by that many pixels (high bit clear).
//   colour-mapped  8-bit indices (an Indexed8 bitmap) or 16-bit little-endian indices
//                  (Rgb32); an index i names map entry i - first index. Indices below
//                  the first index or past the map's end are black, as netpbm and
//                  ffmpeg show them (Pillow shows an index past the end as grey).
//   map entries    15 or 16 bits: 5-5-5 as below; 24 bits blue, green, red; 32 bits
//                  blue, green, red, alpha (the alpha is ignored).
//   true colour    15 and 16 bits: a little-endian word with red in bits 10-14, green
//                  5-9, blue 0-4; bit 15 (the attribute bit) is ignored, as Pillow,
//                  netpbm and ffmpeg do (ImageMagick 6 takes it for alpha, and the
//                  Truevision suite's 16-bit pictures, whose bit is clear, come out
//                  blank there). 24 bits blue, green, red; 32 bits the same and alpha.
//   grey           8 bits; 16 bits as a grey byte followed by an alpha byte, as Pillow
//                  reads it (netpbm and ffmpeg take such words for 5-5-5 colour, which
//                  turns a grey picture into red and green noise).
// 5-bit samples widen to 8 bits as (v << 3) | (v >> 2), as ffmpeg does (Pillow truncates
// v * 255 / 31 and netpbm rounds it; each is within one of this).
//
// Alpha (32-bit colour and 16-bit grey): a picture shows opaque. When some pixel has a
// non-zero alpha the picture is composited over white, as Pillow's pictures are shown
// on a white page; when every alpha is zero the channel is taken as unused and ignored,
// since the Truevision suite's 32-bit pictures and many writers leave it clear (over
// white, or with Pillow's reading, they would be blank).
//
// Rows run bottom to top unless bit 5 of the descriptor is set, and pixels left to
// right unless bit 4 is set; the bitmap always comes out top-down, left to right.
//
// Codes:
//   ZR_EFORMAT      the header cannot be a TGA picture: colour-map type other than 0 or
//                   1, an unknown image type, a map entry size other than 15, 16, 24,
//                   32 where a map is present, a colour-mapped type without a map or
//                   with an empty one, a pixel depth its type does not have (mapped 8 or
//                   16, true colour 15, 16, 24, 32, grey 8 or 16), or a side of zero.
//   ZR_EUNSUPPORTED image type 0 (no picture), 32 and 33 (Huffman/delta/quadtree), and
//                   interleaved rows (descriptor bits 6-7).
//   ZR_ETOOLARGE    a picture past the bitmap limits (gdi::MaxBitmapBytes).
//   ZR_ETRUNCATED   a file that ends before the header, image ID, colour map or last
//                   pixel. A cut picture is refused whole, as ImageMagick and netpbm do
//                   (Pillow shows the part that is there, ffmpeg fills the rest).
// Nothing is allocated before the header and the file size show the picture could be
// real (the colour map, at most 256 KiB, once the file is seen to hold it): stored data
// must hold every pixel, and run-length data cannot give more than 128 pixels for each
// (1 + pixel size) bytes it has. A picture past the limits is ZR_ETOOLARGE before that.
#pragma once

#include <cstdint>
#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::tga {

inline constexpr std::size_t kHeaderSize = 18;

struct Header {
  std::uint8_t idLength = 0;
  std::uint8_t mapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t mapFirst = 0;
  std::uint16_t mapLength = 0;
  std::uint8_t mapEntryBits = 0;
  std::uint16_t xOrigin = 0, yOrigin = 0;
  std::uint16_t width = 0, height = 0;
  std::uint8_t pixelDepth = 0;
  std::uint8_t descriptor = 0;
};

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::tga
