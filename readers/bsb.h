// SPDX-License-Identifier: MIT
// BSB raster charts: .kap files and the older NOS form, read a window at a time.
//
// The file is a text header, a Ctrl-Z (0x1A), then the run-length coded rows and, at
// the end, a table of where each row starts.
//
// Header. Records "XXX/..." end at CR LF, LF or CR; a line starting with blanks goes on
// the record before it (as if after a comma). The text ends at the FIRST Ctrl-Z: the
// raster's bytes follow it and may hold further 0x1A bytes. Record names are matched
// without regard to case; a record's fields are split at ',' and '='.
//   BSB/...,RA=<width>,<height>,...   the raster's size (RA= may open a continuation
//                                     line of its own, as in NOAA's 14771_1.KAP);
//   NOS/NA=...,RA=<x0>,<y0>,<x1>,<y1>,...  the older form: x1 and y1 are the width and
//                                     the height;
//   RGB/<i>,<r>,<g>,<b>               colour i, 1 to 127 (0 and 128 are accepted and not
//                                     used; another index is corrupt).
// Neither record (a chart index .BSB file, any other text or binary file): ZR_EFORMAT.
// A BSB/ or NOS/ record without RA, a size of 0, or no RGB/ record: ZR_ECORRUPT; a side
// past gdi::MaxBitmapSide: ZR_ETOOLARGE. The bytes of NO1 files (the whole file shifted
// by 9) are not read: ZR_EUNSUPPORTED.
//
// After the Ctrl-Z comes 0x00 and a byte with the colour depth, 1 to 7 bits. Up to 100
// bytes of junk before the pair 0x1A 0x00 are skipped (a few writers leave some). The
// depth byte may be an ASCII digit ('4'); anything else is ZR_ECORRUPT.
//
// Rows. Each row starts with its number, 7 bits a byte, high bit set on every byte but
// the last; the number is the row's index from 0 or from 1 (writers differ; each row
// may be either), and 0x00 bytes before it are skipped. Then runs: a run byte holds the
// colour index in bits 6 down to 7 - depth and the high bits of a count in the bits
// below; while the high bit (0x80) is set, another byte adds 7 more bits of count. A
// run is count + 1 pixels. A 0x00 byte ends the row.
//
// Index table. The file's last 4 bytes are the big-endian offset of a table of
// big-endian 32-bit offsets, one for each row's first byte. It is used only when it
// lies between the raster's start and those last 4 bytes and every entry is in range,
// not smaller than the one before, and points at a byte sequence carrying its row's
// number; otherwise (no table, or a damaged one) the rows are found by a forward scan of
// the raster, once, and the starts found are kept. When the table has exactly one entry
// less than the header's height, the file holds no data for the last row: the chart is
// one row shorter than its header says.
//
// Pixels come out as the file's colour indices, with the palette of the RGB/ records.
// Index 0 stands for "no colour" (the filling of short rows, below) and is shown in the
// colour of index 1; indices without an RGB/ record are black. Pixels outside the chart
// use index kOutside, white, which no chart index reaches.
//
// Rows that do not decode to their width exactly. The reference is GDAL 3.6's reader:
// where it reads a damaged row, these are its pixels; where it fails, so does the window
// that needs the row.
//   - Runs past the row's end are cut at the width; further runs up to the row's 0x00
//     byte add nothing. Where the next row's start is known (from the table, and for
//     the last row) they are not even read: a row that holds its width is whole, even
//     if a damaged byte or the file's end follows before its 0x00 (GDAL reads on to the
//     0x00 and fails the row then).
//   - A row one pixel short gets a pixel of index 0 (written by some NDI/CHS charts).
//   - A shorter row whose 0x00 is not followed by the next row's number goes on with the
//     bytes after it (a stray 0x00 inside a row); with an index table it goes on until
//     the next row's start, and what is still missing is index 0.
//   - A run count past 2^31 - 1: ZR_ECORRUPT (GDAL lets it wrap around at 2^32).
//   - With an index table, the last row must be whole before the table starts:
//     ZR_ECORRUPT otherwise (GDAL reads the table's bytes as runs there).
//   - A row number that does not match during the forward scan: ZR_ECORRUPT for that row
//     and every row below it.
//   - A file cut short: the rows it holds whole read as they are; the row it ends in
//     and every row below it give ZR_ETRUNCATED (GDAL: "Truncated BSB file"). A file cut
//     inside the header or before the depth byte gives ZR_ETRUNCATED for every window
//     (ZR_EFORMAT when the cut comes before the BSB/ or NOS/ record).
// A window (see Chart::ReadWindow) needing any row that fails gives that row's code and
// no bitmap; windows whose rows all read are exact. Nothing depends on the order in
// which windows are asked for.
//
// Memory: the header text is read up to kMaxHeaderBytes; the row starts cost 8 bytes a
// row found in the file; a band of decoded rows (full width) is kept for the next window
// if it fits in kBandBytes and the file is large enough to hold its rows, else rows are
// decoded one at a time straight into the window. Reads go through one buffer of at
// most 4 MiB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bsb_source.h"
#include "codes.h"
#include "gdi/gdi.h"

namespace zarn::bsb {

inline constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;
inline constexpr std::size_t kBandBytes = std::size_t{64} << 20;
inline constexpr std::uint8_t kOutside = 255;

struct Header {
  int width = 0;
  int height = 0;  // as the header says
  int depth = 0;   // 1 to 7
  bool nosForm = false;
  std::array<gdi::Pixel, 256> palette{};  // filled as described above
  std::uint64_t rasterStart = 0;          // the first row's first byte
};

// Reads and checks the header, up to the first row. kOk or a ZR_ code.
Code ReadHeader(Source& source, Header& header);

// One chart: its header, where its rows start, and the band of rows decoded last. The
// source is handed in at every call (it is not kept), and must hold the same bytes each
// time: the caller keeps a Chart only while the file's identity is unchanged. A Chart
// is used by one thread at a time (bsb_cache.h keeps one for each thread).
class Chart {
 public:
  Code Open(Source& source);

  const Header& header() const { return header_; }
  int width() const { return header_.width; }
  // Rows of the chart: the header's height, or one less (see the index table above).
  int height() const { return height_; }
  // True when the rows are found through the file's index table.
  bool indexed() const { return indexed_; }

  // The w x h window whose top-left corner is at (x, y) of the chart, as an Indexed8
  // bitmap of exactly that size; what lies outside the chart is white (kOutside). Any
  // x, y is valid, negative ones too. kOk with the bitmap in `out`; ZR_EARGUMENT for a
  // side below 1, ZR_ETOOLARGE past gdi's limits, or the code of a row that fails.
  Code ReadWindow(Source& source, int x, int y, int w, int h, std::unique_ptr<gdi::Bitmap>& out);

  // Rows of the band kept from the last window (tests).
  int bandRows() const { return bandCount_; }

 private:
  Code ReadIndexTable(Source& source);
  Code LocateRow(Source& source, int row);
  std::uint64_t ScanBytes(const Source& source, int rows) const;
  template <typename Sink>
  Code DecodeRows(Source& source, int first, int last, Sink&& sink);
  Code FillBand(Source& source, int first, int last);

  Header header_;
  int height_ = 0;
  bool indexed_ = false;
  std::uint64_t tableStart_ = 0;       // indexed: where the last row's data must end
  std::vector<std::uint64_t> starts_;  // starts_[r]: row r's first byte, for the rows known
  int failedRow_ = -1;                 // the forward scan stopped at this row...
  Code failedCode_ = kOk;              // ...for this reason
  Cursor cursor_;                      // keeps what it read for the next call
  gdi::Bytes rowBuffer_;               // one row, when the band cannot hold the window
  gdi::Bytes band_;                    // bandCount_ rows of width bytes from bandFirst_
  int bandFirst_ = 0;
  int bandCount_ = 0;
};

}  // namespace zarn::bsb
