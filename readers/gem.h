// SPDX-License-Identifier: MIT
// GEM IMG pictures, read whole into a new bitmap.
//
// Header: big-endian words: version (not checked), header length in words (at least
// 8), planes, pattern length in bytes, pixel width and height in microns (not needed),
// line width in pixels, line count. An XIMG header ("XIMG" in words 8 and 9, colour
// model in word 10, header length at least 11) carries the palette of a picture of up
// to 8 planes: one red, green, blue triplet of per-mille values (0..1000, larger ones
// taken as 1000) for each index, rounded to 0..255. A header too short for every entry
// gives the entries it holds; the others keep the standard colours. Colour models other
// than 0 (RGB) are refused. Other extensions of the header are skipped.
//
// Pictures and what they come back as:
//   1 to 8 planes   an Indexed8 bitmap; plane p of a line gives bit p of each index.
//                   Without an XIMG palette: 1 plane: 0 white, 1 black; 2 to 4 planes:
//                   the GEM pen colours (white, red, green, yellow, blue, magenta, cyan,
//                   light grey, dark grey, then the six dark colours at 0xAE, black),
//                   as ffmpeg shows them; netpbm has the same colours at 0xAA for the
//                   light and dark ones, and reads only 1 and 4 planes. 8 planes: ffmpeg's
//                   grey scale, index i as 255 minus i with its bits reversed. 5 to 7
//                   planes have no standard colours: they need an XIMG palette.
//   16 planes       an Rgb32 bitmap from big-endian 5-6-5 pixels, 2 bytes each, each
//                   channel widened by repeating its high bits;
//   24 planes       an Rgb32 bitmap from red, green, blue bytes.
//                   Both true-colour layouts are ffmpeg's: one stream of pixel bytes a
//                   line (no planes), padded to a multiple of 16 pixels (24 planes) or
//                   8 pixels (16 planes) when the header is XIMG, unpadded otherwise.
// Any other plane count is ZR_EUNSUPPORTED.
//
// Each line holds, plane after plane, (width + 7) / 8 bytes (true colour: the stream
// above); the codes of one plane's bytes are
//   0x00 n p...        pattern run: the pattern (pattern-length bytes) n times;
//   0x00 0x00 0xFF n   the line that follows stands for n lines (0 means 256); copies
//                      that would pass the picture's last line are dropped;
//   0x80 n b...        bit string: n bytes as they stand (0 means 256, as ffmpeg reads);
//   other bytes        solid run: (byte & 0x7F) bytes of 0xFF when the high bit is set,
//                      of 0x00 when it is clear.
// Each plane's line is encoded on its own: a run that passes the line's end is cut
// there and its excess dropped (netpbm refuses such a file, ffmpeg carries the excess
// into the next plane). 0x00 0x00 followed by anything but 0xFF is ZR_ECORRUPT.
//
// Codes: ZR_EFORMAT when the header length is below 8 words; ZR_ECORRUPT for zero
// planes, width or height; ZR_EUNSUPPORTED as above; ZR_ETOOLARGE when the bitmap would
// pass gdi::MaxBitmapBytes; ZR_ETRUNCATED when the file ends before the header or the
// picture does (ffmpeg shows what it got; netpbm refuses). Nothing is allocated before
// the header and the file size show that the picture fits and the data could fill it
// (no code makes more than 255 bytes of a line from one byte of data, and one line
// stands for 256 at most), and a pass over the codes, writing nothing, has found every
// line: a file that ends early or holds a bad code costs no bitmap.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::gem {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::gem
