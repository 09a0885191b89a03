// SPDX-License-Identifier: MIT
// IFF pictures (ILBM and PBM forms), read whole into a new bitmap.
//
// The file is one FORM of type ILBM (planar, as the Amiga writes it) or PBM (chunky,
// eight bits a pixel, as Deluxe Paint for the PC writes it). Its chunks are walked in
// order, big-endian sizes, each padded to an even length, up to the BODY; chunks after
// the BODY are not looked at (netpbm's rule: properties come first). Read are
//   BMHD  width, height, planes, masking, compression, transparent colour, aspect;
//   CMAP  up to 256 RGB triplets (a size that is no multiple of three loses its tail);
//         fewer colours than the planes address leave the others black, as ffmpeg does;
//   CAMG  the display mode: 0x80 Extra-Half-Brite, 0x800 hold-and-modify; every other
//         bit is ignored;
//   BODY  the picture.
// Every other chunk is skipped. Neither the aspect nor the picture's position is used:
// pixels come back as they are stored.
//
// ILBM rows hold each plane in turn, every plane row padded to a multiple of 16 bits,
// then, with masking 1, the mask plane, which is skipped. Plane p gives bit p of a
// pixel. Read are
//   1 to 8 planes   colour indices, through the CMAP; a file without CMAP is grey, the
//                   indices spread evenly from black to white (netpbm's ramp: ffmpeg's
//                   stops short of white, 127 for a one-plane picture);
//   6 planes, EHB   colours 32 to 63 are those of 0 to 31 at half strength, each
//                   component halved. The file's own entries 32 to 63 are not used: the
//                   machine had 32 colour registers, and Deluxe Paint leaves stale
//                   colours there. ffmpeg's rule; netpbm shows the stale entries;
//   5 to 8 planes, HAM   hold-and-modify: the top two bits of a pixel choose between a
//                   colour of the CMAP (from the first 16 or 64) and changing the blue,
//                   red or green of the pixel to its left, which for the first pixel
//                   of a row is CMAP colour 0. A changed component takes the 4 (HAM6:
//                   5 or 6 planes) or 6 (HAM8: 7 or 8 planes) bits of the pixel,
//                   repeated down to fill 8 bits, so that 15 is 255. This is ffmpeg's
//                   rule. netpbm keeps the old component's low bits and starts each
//                   row black; the two agree but for those low bits. With 4 planes or
//                   fewer every pixel is a CMAP colour and the picture reads as indices;
//   24 planes       true colour: planes 0-7 red, 8-15 green, 16-23 blue, low bit first.
// A PBM body holds one byte a pixel, row after row. An odd width is padded to an even
// number of bytes by some writers and not by others (netpbm and ffmpeg's run-length
// decoding read no padding): the rows are taken as padded when the data holds that
// much, else as not padded.
//
// Compression 0 is stored data, 1 ByteRun1: a code n of 0 to 127 is followed by n + 1
// bytes taken as they are, -1 to -127 by one byte repeated 1 - n times, and -128 does
// nothing. The runs are read as one stream over the whole body, so a run that some
// writers carry on past the end of a plane row fills the next one.
//
// Colour values are used as stored, 4-bit-looking CMAPs (every low nibble zero) too:
// neither netpbm (without -adjustcolors) nor ffmpeg scales them. The transparent
// colour (masking 2), the lasso (masking 3) and the mask plane (masking 1) make no
// pixel transparent: every pixel has its colour. netpbm and ffmpeg refuse masking 3,
// though its pictures are whole; they are read here.
//
// A picture comes back whole: palette pictures as Indexed8 bitmaps (every pixel an
// index, the palette filled, unused entries black), HAM and 24-bit as Rgb32. Codes:
//   ZR_EFORMAT       not an IFF file (no FORM, LIST or CAT at its start);
//   ZR_EUNSUPPORTED  a LIST or CAT wrapper, a FORM of another type (ANIM, 8SVX, ACBM,
//                    DEEP, RGB8, ...), compression other than 0 and 1, masking past 3,
//                    an ILBM of 9 to 23 or more than 24 planes, a PBM of other than
//                    8 planes or with a mask plane, and a colour map with no picture
//                    (0 planes);
//   ZR_ECORRUPT      a BMHD of fewer than 20 bytes or a CAMG of fewer than 4, an empty
//                    CMAP, a zero width or height, a BODY before the BMHD, a FORM with
//                    no BMHD or no BODY;
//   ZR_ETRUNCATED    the file ends before the BODY, or the BODY's data ends before the
//                    picture is full (a BODY whose size passes the end of the file is
//                    read as far as the file goes);
//   ZR_ETOOLARGE     the picture would pass gdi::MaxBitmapBytes.
// Nothing is allocated before the header and the body's size show that the picture
// fits gdi::MaxBitmapBytes and that the data could fill it.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::iff {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::iff
