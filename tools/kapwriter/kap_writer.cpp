// SPDX-License-Identifier: MIT
#include "kap_writer.h"

#include <algorithm>

namespace kap {
namespace {

// Ends the header text; assemble follows it with a 0x00 byte and the depth byte.
constexpr std::uint8_t kCtrlZ = 0x1A;

// Used for the index table entries and for the final word that points at the table.
void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A number 7 bits a byte, most significant first, the high bit set on all but the last.
void appendNumber(std::vector<std::uint8_t>& out, std::uint32_t n) {
  // Counts the 7-bit groups needed, at most five for 32 bits. For example, 300 = 2 × 128 + 44 is
  // written 0x82 0x2C.
  int groups = 1;
  while (groups < 5 && (n >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g)
    out.push_back(static_cast<std::uint8_t>(((n >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
}

// One run: the index in the first byte's high bits, below it the top bits of length - 1,
// and as many 7-bit bytes after it as the rest needs.
void appendRun(std::vector<std::uint8_t>& out, std::uint8_t value, std::uint32_t length, int depth) {
  // The index takes the top depth bits of the seven below the continuation bit. For example, with
  // depth 3, value 5 and length 20: n = 19 does not fit the 4 count bits, so one more byte
  // follows, giving 0xD0 0x13.
  const std::uint32_t n = length - 1;
  const int countBits = 7 - depth;
  int more = 0;
  while ((n >> (7 * more)) >= (1u << countBits)) ++more;
  // A first byte of 0x00 would end the row: a single pixel of index 0 takes a second byte.
  if (more == 0 && value == 0 && n == 0) more = 1;
  const auto first = static_cast<std::uint8_t>((value << countBits) | (n >> (7 * more)));
  out.push_back(static_cast<std::uint8_t>(first | (more > 0 ? 0x80 : 0)));
  for (int g = more - 1; g >= 0; --g)
    out.push_back(static_cast<std::uint8_t>(((n >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
}

// Takes at least the palette size, so the chosen depth can hold every palette entry as well as
// every index used.
int largestIndex(const Image& image) {
  int largest = static_cast<int>(image.palette.size());
  for (const std::uint8_t p : image.pixels) largest = std::max<int>(largest, p);
  return largest;
}

// Palette records are numbered from 1, one CRLF-ended "RGB/" line each.
std::string rgbRecords(std::span<const Rgb> palette) {
  std::string text;
  for (std::size_t i = 0; i < palette.size(); ++i)
    text += "RGB/" + std::to_string(i + 1) + "," + std::to_string(palette[i].r) + "," +
            std::to_string(palette[i].g) + "," + std::to_string(palette[i].b) + "\r\n";
  return text;
}

}  // namespace

// The smallest depth from 1 to 7 whose 2^depth exceeds largest. For example, largest 4 gives 3,
// since 1 << 2 is 4 and that is not above it; largest 0 gives 1.
int depthFor(int largest) {
  int depth = 1;
  while (depth < 7 && (1 << depth) <= largest) ++depth;
  return depth;
}

// Returns the first rule broken, or an empty string. The pixel count is checked before encode
// slices rows out of the buffer, and the table variants need the rows that assemble touches.
std::string validate(const Image& image, const Options& options) {
  if (image.width < 1 || image.height < 1) return "image has no pixels";
  if (image.width > kMaxSide || image.height > kMaxSide) return "image larger than 65535 pixels on a side";
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return "pixel buffer does not match width x height";
  if (image.palette.size() > kMaxColours) return "palette has more than 127 colours";
  if (options.depth < 0 || options.depth > 7) return "depth must be 1 to 7 (or 0 for the fewest bits)";
  const int largest = largestIndex(image);
  if (largest > kMaxColours) return "a pixel index is larger than 127";
  if (options.depth > 0 && largest >= (1 << options.depth))
    return "depth " + std::to_string(options.depth) + " cannot hold index " + std::to_string(largest);
  if (options.table == IndexTable::OneShort && image.height < 2) return "a table one row short needs two rows";
  if ((options.table == IndexTable::Swapped) && image.height < 3) return "swapping entries needs three rows";
  return {};
}

// The nosForm branch writes the NOS/VER 1.1 form. Otherwise a VER 3.0 BSB header is written, with
// RA either inline or on a continuation line indented by four spaces.
std::string header(int width, int height, std::span<const Rgb> palette, int depth, const Options& options) {
  const std::string w = std::to_string(width), h = std::to_string(height), d = std::to_string(depth);
  std::string text = "! Written by kapwriter, a test chart: not for navigation.\r\n";
  if (options.nosForm) {
    text += "NOS/NA=" + options.name + ",RA=0,0," + w + "," + h + ",DA=19970101,TI=120000,DU=254\r\n";
    text += "VER/1.1\r\nOST/1\r\nIFM/" + d + "\r\n" + rgbRecords(palette);
    return text;
  }
  text += "VER/3.0\r\n";
  text += "CRR/THIS CHART WAS MADE BY A PROGRAM FOR TESTING CHART READERS.\r\n";
  text += "    IT SHOWS NO REAL PLACE.\r\n";
  if (options.sizeOnContinuation)
    text += "BSB/NA=" + options.name + ",NU=1\r\n    RA=" + w + "," + h + ",DU=254\r\n";
  else
    text += "BSB/NA=" + options.name + ",NU=1,RA=" + w + "," + h + ",DU=254\r\n";
  text += "KNP/SC=20000,GD=WGS84,PR=MERCATOR,PP=0.0,PI=UNKNOWN,SP=UNKNOWN,SK=0.0\r\n";
  text += "    TA=90.0,UN=METERS,SD=MLLW,DX=2.54,DY=2.54\r\n";
  text += "OST/1\r\nIFM/" + d + "\r\n" + rgbRecords(palette);
  return text;
}

// Writes the row number, 1-based unless zeroBasedRows, then runs of equal indices and a 0x00
// terminator. For example, row 0 holding {3, 3, 3, 0} at depth 2 gives 01 62 80 00 00.
void encodeRow(int row, std::span<const std::uint8_t> pixels, int depth, bool zeroBasedRows,
               std::vector<std::uint8_t>& out) {
  appendNumber(out, static_cast<std::uint32_t>(row + (zeroBasedRows ? 0 : 1)));
  std::size_t i = 0;
  while (i < pixels.size()) {
    std::size_t j = i + 1;
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    appendRun(out, pixels[i], static_cast<std::uint32_t>(j - i), depth);
    i = j;
  }
  out.push_back(0x00);
}

// Only whole rows of width pixels are encoded, and a width of 0 gives none. The starts are offsets
// into this part's own bytes.
EncodedRows encodeRows(int firstRow, int width, std::span<const std::uint8_t> pixels, int depth,
                       bool zeroBasedRows) {
  EncodedRows rows;
  const auto w = static_cast<std::size_t>(width);
  const std::size_t count = w == 0 ? 0 : pixels.size() / w;
  rows.bytes.reserve(pixels.size() / 4 + 16 * count);
  for (std::size_t r = 0; r < count; ++r) {
    rows.starts.push_back(rows.bytes.size());
    encodeRow(firstRow + static_cast<int>(r), pixels.subspan(r * w, w), depth, zeroBasedRows, rows.bytes);
  }
  return rows;
}

// Lays out the header, 0x1A, 0x00 and the depth byte (an ASCII digit if asciiDepth is set), then
// the rows. Each part's starts are shifted to file offsets before the index table is written.
std::vector<std::uint8_t> assemble(const std::string& headerText, int depth,
                                   std::span<const EncodedRows> rows, const Options& options) {
  std::size_t total = headerText.size() + 3;
  std::size_t count = 0;
  for (const EncodedRows& part : rows) {
    total += part.bytes.size();
    count += part.starts.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total + 4 * count + 4);
  out.assign(headerText.begin(), headerText.end());
  out.push_back(kCtrlZ);
  out.push_back(0x00);
  out.push_back(static_cast<std::uint8_t>(options.asciiDepth ? '0' + depth : depth));

  std::vector<std::uint32_t> starts;
  starts.reserve(count);
  for (const EncodedRows& part : rows) {
    const std::size_t base = out.size();
    for (const std::size_t s : part.starts) starts.push_back(static_cast<std::uint32_t>(base + s));
    out.insert(out.end(), part.bytes.begin(), part.bytes.end());
  }
  if (options.table == IndexTable::Omitted) return out;

  switch (options.table) {
    case IndexTable::Swapped:
      // Exchanges the entries of rows 1 and 2, which is why validate demands three rows.
      std::swap(starts[1], starts[2]);
      break;
    case IndexTable::Shifted:
      // Moves the middle row's entry one byte past its real start.
      starts[starts.size() / 2] += 1;
      break;
    default:
      break;
  }
  const auto tableStart = static_cast<std::uint32_t>(out.size());
  for (const std::uint32_t s : starts) appendBigEndian32(out, s);
  // The last word holds where the table begins; with BadPointer it points past the end of the file
  // instead.
  appendBigEndian32(out, options.table == IndexTable::BadPointer
                             ? static_cast<std::uint32_t>(out.size() + 100)
                             : tableStart);
  return out;
}

// Fails with an empty vector and, if error is given, the reason. Under OneShort the header still
// states the full height while one row fewer is encoded, so the table lacks the last row.
std::vector<std::uint8_t> encode(const Image& image, const Options& options, std::string* error) {
  if (std::string why = validate(image, options); !why.empty()) {
    if (error) *error = std::move(why);
    return {};
  }
  const int depth = options.depth > 0 ? options.depth : depthFor(largestIndex(image));
  const int rows = options.table == IndexTable::OneShort ? image.height - 1 : image.height;
  const auto w = static_cast<std::size_t>(image.width);
  const EncodedRows encoded[] = {encodeRows(0, image.width, image.pixels.first(w * rows), depth,
                                            options.zeroBasedRows)};
  return assemble(header(image.width, image.height, image.palette, depth, options), depth, encoded,
                  options);
}

}  // namespace kap
