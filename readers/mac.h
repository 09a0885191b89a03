// SPDX-License-Identifier: MIT
// MacPaint pictures, read whole into a new bitmap.
//
// A MacPaint file is a 512-byte header (a big-endian 32-bit version, 0, 2 or 3; 38
// fill patterns; padding) and 720 rows of 72 bytes, 576 pixels a row, a set bit black,
// the leftmost pixel in the high bit. The rows are PackBits-compressed: a signed count
// n of 0..127 is followed by n + 1 literal bytes, -1..-127 by one byte to repeat 1 - n
// times, and -128 is skipped. Writers end a run at each row's end, but a run that
// carries on into the next row is read as well: the rows form one stream, as netpbm's
// macptopbm reads them. Bytes after the 720th row (padding to a disk block, a resource
// fork) are ignored.
//
// Files moved off a Macintosh often carry a 128-byte MacBinary header in front. It is
// taken to be there when byte 0 is zero, byte 1 (the length of the file name) is 1..63,
// and either the file type at offset 65 is 'PNTG' or the word at offset 128 is a valid
// MacPaint version: netpbm's test, widened by the file type. A bare MacPaint file never
// passes it, as its first word is a version below 256, which leaves byte 1 zero.
//
// The picture comes back as a 576 x 720 Indexed8 bitmap whose palette holds white
// (index 0) and black (index 1). Results:
//   ZR_EFORMAT     the version word is none of 0, 2, 3 and no MacBinary header with
//                  the type 'PNTG' vouches for the file (netpbm ignores the version and
//                  decodes whatever follows; the version is the only mark the format
//                  has, so we refuse);
//   ZR_ETRUNCATED  the file ends in the header or before the 720th row is complete (as
//                  macptopbm, which fails on such files); a file with fewer rows is not
//                  padded with white.
// Nothing but the 576 x 720 bitmap is allocated, and that only once the file size shows
// that its data could fill it (two bytes of PackBits yield at most 128).
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::mac {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::mac
