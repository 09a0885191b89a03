// SPDX-License-Identifier: MIT
// Microsoft Paint pictures, read whole into a new bitmap.
//
// Header: 32 bytes, 16 little-endian words: the key ("DanM" version 1, "LinS" version
// 2), width, height, then aspect and printer fields that are not needed, the checksum
// and padding. The XOR of all 16 words is 0 in a sound header.
//   Version 1: height rows of (width + 7) / 8 bytes follow the header as they stand.
//   Version 2: a table of height little-endian words, each the byte length of one row's
//   codes, follows the header, then the rows' codes one after the other. Codes: 0, n, v
//   is n bytes of v; any other byte n is followed by n bytes as they stand. A row of
//   length 0 is white, as are the bytes of a row that its codes leave uncovered; codes
//   that pass the row's width are cut there, and a code cut short by the row's length
//   gives what it holds (ffmpeg's rules; Pillow reads all rows as one stream, so that a
//   row of the wrong length shifts every row after it).
// Each row is padded to a whole byte; the leftmost pixel is the high bit. A set bit is
// white, a clear one black, as Pillow and ffmpeg show them. The picture comes back as an
// Indexed8 bitmap: index 0 black, 1 white, the other entries black.
//
// A bad checksum: Pillow and ffmpeg refuse the file. Writers that leave the checksum
// zero are the usual cause, so the picture is read when the rest of the file vouches for
// the header: the file ends exactly where the header's width and height say the data
// ends (version 2: where the row table says). Otherwise the header cannot be trusted
// and the file is ZR_ECORRUPT.
//
// Codes: ZR_EFORMAT for another key; ZR_ECORRUPT for a zero width or height, or a bad
// checksum as above; ZR_ETOOLARGE when the bitmap would pass gdi::MaxBitmapBytes;
// ZR_ETRUNCATED when the file ends before the header, the row table or the data that
// the header and table promise. All of that is checked before the bitmap is allocated.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::msp {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::msp
