// SPDX-License-Identifier: MIT
// Writes indexed pictures as BSB charts: a .kap file (or the older NOS form) with a text
// header, run-length coded rows and the table of where each row starts. Made for tests
// and the benchmark: besides sound files it writes the variants real charts come in
// (rows numbered from 0, the size on a continuation line, the depth as an ASCII digit,
// no table) and damaged tables.
//
// Pixels are the file's colour indices: index i (1 to 127) is palette[i - 1]; index 0
// means "no colour" and is written like any other (readers show it in colour 1).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kap {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

enum class IndexTable {
  Written,     // the row starts, then the table's own offset in the file's last 4 bytes
  Omitted,     // no table at all
  OneShort,    // the last row and its entry left out, the header still counting it
  Swapped,     // the second and third entries exchanged: not in increasing order
  Shifted,     // the middle entry one byte late, inside its row
  BadPointer,  // the last 4 bytes point past the end of the file
};

struct Options {
  std::string name = "TEST";
  int depth = 0;                    // bits of an index, 1 to 7; 0: the fewest that hold
                                    // the palette and every pixel
  bool nosForm = false;             // NOS/NA=...,RA=0,0,<w>,<h> in place of BSB/...,RA=<w>,<h>
  bool sizeOnContinuation = false;  // RA= opens a continuation line of the BSB/ record
  bool zeroBasedRows = false;       // rows numbered from 0 in place of 1
  bool asciiDepth = false;          // the depth byte after 0x1A 0x00 as '1' ... '7'
  IndexTable table = IndexTable::Written;
};

struct Image {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;  // width * height indices, row by row
  std::span<const Rgb> palette;          // up to 127 colours
};

inline constexpr int kMaxColours = 127;
inline constexpr int kMaxSide = 65535;

// The fewest bits that hold index `largest` (at least 1).
int depthFor(int largest);

// Empty when the image and options can be written, else why not.
std::string validate(const Image& image, const Options& options);

// The text header, up to and without the Ctrl-Z.
std::string header(int width, int height, std::span<const Rgb> palette, int depth,
                   const Options& options);

// Appends one row: its number, its runs, the closing 0x00.
void encodeRow(int row, std::span<const std::uint8_t> pixels, int depth, bool zeroBasedRows,
               std::vector<std::uint8_t>& out);

// Rows encoded apart (on several threads, say), to be put together in order.
struct EncodedRows {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> starts;  // where each row begins in `bytes`
};
EncodedRows encodeRows(int firstRow, int width, std::span<const std::uint8_t> pixels, int depth,
                       bool zeroBasedRows);

// The whole file from its header text and its rows, which must hold `height` rows (one
// less for IndexTable::OneShort).
std::vector<std::uint8_t> assemble(const std::string& headerText, int depth,
                                   std::span<const EncodedRows> rows, const Options& options);

// The whole file; empty, with *error set when given, if validate() objects.
std::vector<std::uint8_t> encode(const Image& image, const Options& options,
                                 std::string* error = nullptr);

}  // namespace kap
