// SPDX-License-Identifier: MIT
// Writes 8-bit indexed images as PCX (version 5, one plane, RLE, 256-colour palette
// appended after a 0x0C marker). Used by mkchart and by tests that need PCX fixtures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pcx {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// Row-major pixels, exactly width * height palette indices. Palette entries beyond
// palette.size() are written as black.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
  std::span<const Rgb> palette;
};

struct Status {
  bool ok = true;
  std::string error;  // empty when ok

  static Status success() { return {}; }
  static Status failure(std::string message) { return {false, std::move(message)}; }
};

// Largest width or height a PCX header can describe (its extents are 16-bit).
inline constexpr int kMaxDimension = 65535;
// Longest run one RLE control byte can describe.
inline constexpr int kMaxRun = 63;

// Empty when the image is usable, else why not.
std::string validate(const IndexedImage& image);

// Bytes per encoded scan line: the width rounded up to an even number.
int bytesPerLine(int width);

// Appends the RLE encoding of one scan line. Runs never extend past the line; runs are
// at most 63 long; a single byte >= 0xC0 is written as a run of one.
void encodeLine(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out);

// The whole file in memory. On an invalid image, returns an empty vector and sets *error
// when error is not null.
std::vector<std::uint8_t> encode(const IndexedImage& image, std::string* error = nullptr);

// Encodes and writes the file atomically (temporary file in the same directory, then
// rename), so a reader never sees a partial file and a failure leaves nothing behind.
Status writeFile(const std::string& path, const IndexedImage& image);

}  // namespace pcx
