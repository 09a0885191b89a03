// SPDX-License-Identifier: MIT
// PC Paint (Pictor) pictures, read whole into a new bitmap.
//
// The file: a 17-byte little-endian header (magic 0x1234, width, height, x and y
// offsets, plane information, palette flag, video mode, palette type, palette length),
// the palette data, the number of packed blocks, then the picture data.
//   plane information  bits per pixel in each plane (low nibble) and the number of
//                      planes less one (high nibble). Read are
//                        1, 2, 4 or 8 bits x 1 plane   2, 4, 16 or 256 colours;
//                        1 bit x 2, 3 or 4 planes      4, 8 or 16 colours, plane p
//                                                      giving bit p of the index.
//   palette flag       0xFF in every file of the format's versions 2.0 and later, the
//                      only ones read.
//   video mode         a letter for the screen mode; '0' to '4' are text modes, whose
//                      data are characters and attributes, not pixels.
//   palette type       0  none: two colours black and white; four colours the CGA's
//                         mode 4 palette 1 (black, cyan, magenta, light grey); 16 and
//                         256 colours the CGA's 16, the rest black.
//                      1  CGA: the first byte (0 to 5) picks one of the six palettes of
//                         the CGA's modes 4 and 5, the second is the background colour
//                         (of the 16), which colour 0 shows. Fewer than two bytes or a
//                         first byte past 5 leave the default palette.
//                      2  PCjr: up to 16 bytes, each one of the 16 CGA colours.
//                      3  EGA: up to 16 bytes, each one of the EGA's 64 colours.
//                      4, 5  VGA: up to 256 red, green, blue triplets of 6 bits each.
//                      Any other type is read as type 0. Colours the palette leaves
//                      out are black.
// Number of blocks 0 means the data follow unpacked. Otherwise each block is its size
// (u16, its own 5 bytes included), the size it unpacks to (u16, not needed), a marker
// byte and the packed bytes: the marker, a count byte (0: a u16 count follows) and a
// value stand for count copies of the value; any other byte stands for itself. The
// marker may differ from block to block; a run or a value never carries on into the
// next block.
//
// The unpacked data are one continuous stream of bits, plane after plane and, in each
// plane, row after row from the bottom of the picture up, the leftmost pixel in a
// byte's high bits. A row whose width does not fill whole bytes ends inside a byte and
// the next row begins with that byte's remaining bits; the PC Paint screen widths (320,
// 640, 720) fill whole bytes, where this question does not arise.
//
// The reference decoder is ffmpeg's pictor decoder, which agrees on all the above but:
//   - it shows colour 0 of a CGA palette black whatever the file's background colour;
//     the background is followed here, as the screen showed it;
//   - after a run that ends a row, when the rest of the run falls one byte short of
//     filling the next row, it fills that row whole and loses the byte, shifting the
//     rest of the picture; runs are expanded here as many times as they say;
//   - it reads the unpacked data of 1, 2 and 4-bit pictures a byte a pixel;
//   - palette bytes out of range are masked here to the width of the adapter's
//     registers (4 bits PCjr, 6 bits EGA and VGA); ffmpeg clamps the PCjr and EGA ones
//     and lets a VGA one spill into the next colour;
//   - it also reads text modes, palette flags other than 0xFF and blocks past the
//     header's count, which are refused here (see below).
//
// A picture comes back whole as an Indexed8 bitmap with the palette filled, or not at
// all. Once the picture is full, what follows (the rest of a run, a block, the blocks
// after it) is ignored, as ffmpeg does.
//   ZR_EFORMAT       the file does not start with the magic number;
//   ZR_EUNSUPPORTED  a palette flag other than 0xFF, a text mode, or another layout
//                    (2 or 4 bits in several planes, 8 bits in several planes, more
//                    than 4 planes);
//   ZR_ECORRUPT      bits per plane other than 1, 2, 4, 8; a width or height of 0; a
//                    block shorter than its header; a run cut off by its block's end;
//                    all the blocks the header counts read and the picture not full;
//   ZR_ETOOLARGE     a picture past gdi::MaxBitmapBytes (one byte a pixel);
//   ZR_ETRUNCATED    the file ends before the header, the palette or the picture does.
// Nothing is allocated before the header and the file size show that the picture fits
// gdi::MaxBitmapBytes and that the data could fill it: a packed run of five bytes makes
// at most 65535 bytes.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::pic {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::pic
