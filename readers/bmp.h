// SPDX-License-Identifier: MIT
// BMP and DIB pictures, read whole into a new bitmap.
//
// What is read
//   Files that start with the 14-byte "BM" file header, whose pixel offset says where
//   the rows start (0: right after the colour table), and headerless DIBs that start
//   straight with the information header (its size, then planes = 1 where a DIB has
//   them: that is how a DIB is told from other files), whose rows follow the colour
//   table. After "BM" the planes field is not looked at, as in Pillow (ImageMagick,
//   ffmpeg and netpbm want 1; the field means nothing to a BMP). Information headers:
//     12 bytes       OS/2 1.x (BITMAPCOREHEADER): 16-bit sides, 3-byte colour entries;
//     16..64 bytes   OS/2 2.x, the full 64 bytes or any shorter prefix of them (fields
//                    past the header's end count as zero), 4-byte colour entries; in
//                    these compression 3 is Huffman 1D and 4 is RLE24, both refused;
//     40, 52, 56, 108, 124 bytes   Windows (INFO, V2, V3, V4, V5).
//   Bits a pixel:
//     1, 2, 4, 8     through the colour table: the header's colour count, or 2^bits when
//                    it is 0 or larger, and never more entries than fit before the pixel
//                    offset; indices past the table are black;
//     16             5-5-5 without masks, or the masks of BI_BITFIELDS (5-6-5, 4-4-4...);
//     24             blue, green, red;
//     32             blue, green, red, unused, or the masks of BI_BITFIELDS.
//   A channel's mask gives its bits, scaled to 8 as ImageMagick and ffmpeg scale them:
//   5 to 7 bits are repeated (5 bits v become v << 3 | v >> 2, as both do for 5-5-5 and
//   5-6-5; Pillow truncates v * 255 / 31, one lower now and then); 1 to 4 bits go to the
//   top with zeros below (both show 4-4-4 so, white as F0F0F0); more than 8 keep their
//   top 8 (ImageMagick takes these through 16 bits, one lower now and then).
//   Alpha (BI_ALPHABITFIELDS, a V3+ alpha mask, 32-bit padding) is ignored: bitmaps are
//   opaque.
//   Compression: none, BI_BITFIELDS, BI_ALPHABITFIELDS, RLE8 (8 bits) and RLE4 (4 bits).
//
// Rows are bottom-up, or top-down when the height is negative. A negative height with
// RLE is not allowed by the format but is written now and then; it is read top-down,
// the first row of the data being the top row, as ffmpeg, Pillow and ImageMagick show
// the bmpsuite sample (netpbm refuses it).
//
// RLE data: a count and a value repeat the value (RLE4: the two nibbles in turn);
// 0 0 ends the row, 0 1 ends the picture, 0 2 dx dy moves right and up (down in a
// top-down picture), 0 n with n >= 3 copies n pixels, padded to a 16-bit word.
//   Pixels the data never sets are palette index 0. ImageMagick 6, ffmpeg and Pillow
//   all give index 0 there; other viewers make them transparent, which an opaque
//   bitmap cannot show.
//   A run that passes the row's end is clipped: the pixels past the end are dropped,
//   and so is every later pixel of that row up to its end-of-row code, as ffmpeg does.
//   ImageMagick 6 carries them on into the next row, which writes pixels the file put
//   in no row; Pillow 9 reads 4 bytes for each delta and drops the last pixel of odd
//   RLE4 copies, so it is no reference for these files.
//   A delta past the right edge is clipped the same way; a delta or end of row that
//   passes the last row ends the picture, as in ffmpeg and ImageMagick.
//   Data that ends without the end-of-picture code is taken as the end once the last
//   row has been reached (ffmpeg takes whatever came, ImageMagick keeps it and reports
//   an error, Pillow refuses); before that it is ZR_ETRUNCATED.
//
// Palette pictures (1..8 bits) come back as Indexed8 bitmaps with the colour table in
// the palette (entries past it black), the others as Rgb32.
//
// Codes (nothing is returned in `out` but with kOk):
//   ZR_EFORMAT       neither "BM" nor a DIB information header at the start;
//   ZR_EUNSUPPORTED  OS/2 bitmap arrays and icons ("BA", "CI", "CP", "IC", "PT"), an
//                    information header larger than 124 bytes, JPEG or PNG inside,
//                    Huffman 1D, RLE24, CMYK, and bit counts other than 1, 2, 4, 8, 16,
//                    24, 32 (0, 30000, ...);
//   ZR_ECORRUPT      a zero side, a header size below 12 or of 13..15, a compression
//                    that does not fit the bit count (RLE8 of 4 bits, masks of 24 bits),
//                    a pixel offset inside the headers;
//   ZR_ETOOLARGE     a side above gdi::MaxBitmapSide or a bitmap above
//                    gdi::MaxBitmapBytes;
//   ZR_ETRUNCATED    the file ends in the headers or the colour table, before the last
//                    row of uncompressed pixels (the padding of the very last row may be
//                    missing), or RLE data ends before reaching the last row. A partly
//                    readable file is refused whole, as ImageMagick, Pillow and netpbm
//                    refuse bmpsuite's short file (ffmpeg shows what it has); an RLE
//                    picture of more than 256 pixels a byte of the file (below);
//   ZR_EOPEN         the file could not be read.
// Nothing is allocated before the header shows that the bitmap fits gdi::MaxBitmapBytes
// and the data is there: for uncompressed rows, that the file holds them all; for RLE, a
// first pass over the codes (nothing written) that finds where the data ends. As codes
// that end rows or the picture early let a few bytes stand for a picture of any size,
// an RLE picture of more than 256 pixels a byte of the file is refused (ZR_ETRUNCATED),
// the bound ImageMagick sets ("insufficient image data"); runs alone never come near it
// (a 2-byte run holds at most 255 pixels).
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::bmp {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::bmp
