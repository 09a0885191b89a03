// SPDX-License-Identifier: MIT
// Formats that ImageMagick reads well, read through Magick++:
//   Art  PFS First Publisher clip art (1 bit);
//   Cut  Dr. Halo cut-outs, with the colours of the .pal file beside them when there is
//        one (ImageMagick's grey ramp when there is none);
//   Hrz  slow-scan television frames (256 x 240, 6 bits a sample);
//   Mac  MacPaint pictures (576 x 720, 1 bit), with or without a MacBinary header;
//   Ras  Sun raster files, standard and byte-encoded, 1, 8, 24 and 32 bits, with or
//        without a colour map;
//   Tga  Truevision pictures: colour-mapped, true colour (15/16, 24, 32 bits) and grey,
//        stored or run-length encoded, from either origin;
//   Wpg  WordPerfect graphics, versions 1 and 2: the first bitmap the file holds (its
//        vector parts are not drawn).
//
// The file is read into memory by the library's own file reader (a regular file only)
// and handed to the one coder its kind names, as bytes: no name of the user's is ever
// interpreted by ImageMagick, and no other coder or delegate is tried. The picture's
// size is asked for first and refused past what a bitmap may hold, or past what the
// file's size could describe, before any pixel is decoded. The result is an Rgb32
// bitmap of the whole picture; transparent parts are shown over white.
#pragma once

#include <memory>
#include <string>

#include "codes.h"
#include "gdi/gdi.h"

namespace zarn::magick {

enum class Kind { Art, Cut, Hrz, Mac, Ras, Tga, Wpg };

// kOk with the picture in `out`, or a ZR_ code with `out` untouched: ZR_EOPEN,
// ZR_EFORMAT when the coder does not recognise the file, ZR_ETRUNCATED or ZR_ECORRUPT
// when it cannot decode it, ZR_ETOOLARGE.
Code Decode(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::magick
