// SPDX-License-Identifier: MIT
// A PC Paint (Pictor) writer for the reader tests, written from the format's published
// description (there are no public sample files to test against): the 17-byte header,
// the palette data, the number of blocks, then the picture unpacked or in packed blocks
// of (size with its 5-byte header, unpacked size, run marker, runs and literal bytes).
// The unpacked data run plane after plane, rows from the bottom up, bits continuous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support.h"

namespace zarn_test {

struct PicParams {
  int width = 1;
  int height = 1;
  int bits = 8;    // in each plane
  int planes = 1;
  std::uint16_t paletteType = 0;
  Bytes palette;   // the palette data as the file keeps it
  std::uint8_t videoMode = 'L';
  std::uint8_t paletteFlag = 0xFF;
  bool packed = true;              // false: block count 0 and the data unpacked
  std::size_t blockBytes = 4096;   // unpacked bytes a block holds at most
  int marker = -1;                 // every block's marker; -1: the byte a block uses least
  std::size_t longFrom = 256;      // runs at least this long take the u16 count
  std::size_t shortestRun = 3;     // shorter runs (of bytes other than the marker) stay literal
  bool runsEndAtRows = false;      // no run goes on past the byte that ends a row
};

// The picture's unpacked data; `pixels` are indices, top row first.
Bytes PackPicPixels(const PicParams& params, const std::vector<std::uint8_t>& pixels);
// The header and the palette data.
Bytes PicHeader(const PicParams& params);
// The whole file.
Bytes WritePic(const PicParams& params, const std::vector<std::uint8_t>& pixels);

}  // namespace zarn_test
