// SPDX-License-Identifier: MIT
// Formats that ImageMagick reads well, read through Magick++:
//   Art  PFS First Publisher clip art (1 bit);
//   Cut  Dr. Halo cut-outs, with the colours of the .pal file beside them when there is
//        one (ImageMagick's grey ramp when there is none);
//   Wpg  WordPerfect graphics, versions 1 and 2: the first bitmap the file holds (its
//        vector parts are not drawn).
// (ImageMagick 6 also reads MacPaint, Sun raster, Truevision and HRZ pictures, but
// turns some upside down, ignores a colour map's origin, hides 16-bit pictures behind
// their unused attribute bit, refuses valid byte-encoded rasters and MacPaint files
// without a MacBinary header, and turns HRZ's full intensity black; the library reads
// those formats itself.)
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

enum class Kind { Art, Cut, Wpg };

// kOk with the picture in `out`, or a ZR_ code with `out` untouched: ZR_EOPEN,
// ZR_EFORMAT when the coder does not recognise the file, ZR_ETRUNCATED or ZR_ECORRUPT
// when it cannot decode it, ZR_ETOOLARGE.
Code Decode(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::magick
