// SPDX-License-Identifier: MIT
// Sun raster pictures, read whole into a new bitmap.
//
// The file starts with eight big-endian 32-bit words: magic 0x59A66A95, width, height,
// depth, length of the data, type, colour-map type and colour-map length. The colour
// map follows, then the pixel data. Read here:
//   types      0 (old) and 1 (standard): stored rows; 2 (byte-encoded): the rows as one
//              run-length stream, in which 0x80 0x00 is one 0x80 byte, 0x80 n v is n + 1
//              copies of v, and any other byte stands for itself (a run may carry on
//              into the next row); 3 (RGB): stored rows with the colour bytes in R, G, B
//              order;
//   map types  0 (none) and 1 (equal RGB: the map length splits into three arrays of
//              equal length, all reds, then all greens, then all blues);
//   depths     1 (without a map a clear bit is white and a set bit black, as netpbm,
//              Pillow and ffmpeg show them), 4 and 8 (indices into the map; without a
//              map grey levels, 4-bit levels scaled to 0..255 as Pillow does), 24 (B, G, R;
//              R, G, B in type 3 files) and 32 (X, B, G, R; X, R, G, B in type 3 files).
// Every row is padded to a multiple of 16 bits; the leftmost pixel of a 1- or 4-bit row
// is in the high bits of its byte.
//
// Where the reference decoders disagree, netpbm and ffmpeg are followed when they agree:
//   - the 32-bit layout is netpbm's, ffmpeg's and ImageMagick's; Pillow reads B, G, R, X
//     there;
//   - byte-encoded rows keep their padding, as netpbm and ffmpeg decode them; Pillow
//     drops it, which shifts every row after the first when a row's length is odd;
//   - indices past a map of fewer than 256 colours are black (netpbm, ffmpeg; Pillow
//     shows grey levels).
// netpbm refuses 4-bit rasters and old (type 0) files, Pillow a map at depth 1: ffmpeg
// reads them all as above, and Pillow reads 4-bit grey. A map in a 24- or 32-bit file is
// skipped, as ffmpeg does (netpbm and Pillow refuse such files).
//
// The header's length field is not trusted (old files leave it 0, writers disagree on
// what it counts): the data is whatever follows the map.
//
// Depths 1, 4 and 8 come back as Indexed8 bitmaps (the palette from the map, or white
// and black, or a grey ramp), 24 and 32 as Rgb32. Results:
//   ZR_EFORMAT       not a Sun raster (wrong magic);
//   ZR_EUNSUPPORTED  another type (4 TIFF, 5 IFF, 0xFFFF experimental, ...), a raw
//                    colour map (map type 2) or any other map type, or a depth other
//                    than 1, 4, 8, 24 and 32;
//   ZR_ECORRUPT      a zero width or height, or a map (for depth 1, 4, 8) whose length
//                    is not a multiple of 3 or holds more than 256 colours;
//   ZR_ETOOLARGE     a side past 65536 or a bitmap past gdi::MaxBitmapBytes;
//   ZR_ETRUNCATED    the file ends in the header, the map or the data (as netpbm and
//                    Pillow refuse such files).
// Nothing is allocated before the header and the file size show that the picture fits
// and that the data could fill it (a byte-encoded run of three bytes yields at most
// 256).
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::ras {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::ras
