// SPDX-License-Identifier: MIT
#include "pcx_writer.h"

#include <algorithm>
#include <cstddef>

#include "atomic_file.h"

namespace pcx {
namespace {

// The PCX header is always exactly 128 bytes. Unused fields stay zero because of the resize in
// appendHeader.
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::uint16_t kDpi = 96;

// PCX stores 16-bit fields little-endian.
void putU16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void appendHeader(const IndexedImage& image, std::vector<std::uint8_t>& out) {
  // base lets the header be appended after bytes already in out.
  const std::size_t base = out.size();
  out.resize(base + kHeaderSize, 0);
  out[base + 0] = 0x0A;  // manufacturer
  out[base + 1] = 5;     // version: 256-colour palette at the end
  out[base + 2] = 1;     // RLE
  out[base + 3] = 8;     // bits per pixel per plane
  putU16(out, base + 4, 0);
  putU16(out, base + 6, 0);
  // The extents are inclusive maximum coordinates. For example, width 640 is stored as 639.
  putU16(out, base + 8, static_cast<unsigned>(image.width - 1));
  putU16(out, base + 10, static_cast<unsigned>(image.height - 1));
  putU16(out, base + 12, kDpi);
  putU16(out, base + 14, kDpi);
  // Bytes 16..63: the 16-colour header palette; filled with the first entries so that
  // readers which look there see sensible colours.
  for (std::size_t i = 0; i < 16 && i < image.palette.size(); ++i) {
    out[base + 16 + 3 * i] = image.palette[i].r;
    out[base + 17 + 3 * i] = image.palette[i].g;
    out[base + 18 + 3 * i] = image.palette[i].b;
  }
  out[base + 65] = 1;  // planes
  // Always even. For example, width 641 gives 642.
  putU16(out, base + 66, static_cast<unsigned>(bytesPerLine(image.width)));
  putU16(out, base + 68, 1);  // colour palette
}

void appendPalette(const IndexedImage& image, std::vector<std::uint8_t>& out) {
  out.push_back(kPaletteMarker);
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    // Entries past the image's palette default to zero, which is black.
    const Rgb c = i < image.palette.size() ? image.palette[i] : Rgb{};
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
}

}  // namespace

// Rejects empty images, images whose extents don't fit 16 bits, a pixel span of the wrong length
// and a palette over 256 entries.
std::string validate(const IndexedImage& image) {
  if (image.width < 1 || image.height < 1) return "image has no pixels";
  if (image.width > kMaxDimension || image.height > kMaxDimension)
    return "image larger than 65535 pixels on a side";
  const auto expected = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.pixels.size() != expected) return "pixel buffer does not match width x height";
  if (image.palette.size() > kPaletteEntries) return "palette has more than 256 entries";
  return {};
}

// width & 1 adds one byte for an odd width.
int bytesPerLine(int width) { return width + (width & 1); }

// A control byte has its top two bits set and the run length in the low six, which is why runs
// stop at 63. For example, 100 bytes of 5 become 0xFF 5 0xE5 5. A lone byte of 0xC0 or more would
// read as a control byte, so it too is written as a run of one.
void encodeLine(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const std::uint8_t value = line[i];
    std::size_t run = 1;
    while (i + run < line.size() && run < static_cast<std::size_t>(kMaxRun) && line[i + run] == value) ++run;
    if (run > 1 || value >= 0xC0) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | run));
      out.push_back(value);
    } else {
      out.push_back(value);
    }
    i += run;
  }
}

std::vector<std::uint8_t> encode(const IndexedImage& image, std::string* error) {
  if (std::string why = validate(image); !why.empty()) {
    if (error) *error = std::move(why);
    return {};
  }
  const auto width = static_cast<std::size_t>(image.width);
  const auto stride = static_cast<std::size_t>(bytesPerLine(image.width));
  std::vector<std::uint8_t> out;
  // A rough guess that only reserves capacity; the output may be longer.
  out.reserve(kHeaderSize + width * static_cast<std::size_t>(image.height) / 4 + 1 + 3 * kPaletteEntries);
  appendHeader(image, out);

  // Only the first width bytes are overwritten on each row, so the padding byte of an odd-width
  // line stays 0 throughout.
  std::vector<std::uint8_t> line(stride, 0);  // the padding byte, if any, stays 0
  for (int y = 0; y < image.height; ++y) {
    const auto row = image.pixels.subspan(static_cast<std::size_t>(y) * width, width);
    std::copy(row.begin(), row.end(), line.begin());
    encodeLine(line, out);
  }
  appendPalette(image, out);
  return out;
}

Status writeFile(const std::string& path, const IndexedImage& image) {
  std::string error;
  const std::vector<std::uint8_t> bytes = encode(image, &error);
  // A valid image always yields at least the header, so an empty result can only mean failure.
  if (bytes.empty()) return Status::failure(path + ": " + error);
  return writeFileAtomically(path, bytes);
}

}  // namespace pcx
