// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pcx_writer.h"
#include "support.h"

namespace {

using toolstest::TempDir;

// 256 colours whose red component alone tells the index back.
std::vector<pcx::Rgb> distinctPalette() {
  // Green runs down as red runs up, and the cast wraps i * 37 modulo 256; only red is read back to
  // name an index, in the round-trip's failure message.
  std::vector<pcx::Rgb> palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 37)};
  return palette;
}

// Pixels that stress the encoder: runs longer than 63 (of values below and above 0xC0),
// runs of exactly 63 and 64, lone bytes >= 0xC0, every value once, and noise. The
// sequence fills the image row after row, so runs also reach across row ends.
std::vector<std::uint8_t> awkwardPixels(int width, int height) {
  // The sequence is 1031 bytes long and is tiled over the image, so at width 640 and height 7
  // (4480 pixels) it repeats about four times.
  std::vector<std::uint8_t> seq;
  const auto run = [&](int n, std::uint8_t v) { seq.insert(seq.end(), static_cast<std::size_t>(n), v); };
  run(200, 0xC5);
  run(63, 0x10);
  run(64, 0xFF);
  // 0xBF is the largest value that may stand as a literal, and 0xC0 the smallest that must go out
  // behind a count byte; they alternate, starting with 0xBF.
  for (int i = 0; i < 20; ++i) seq.push_back(i % 2 ? 0xC0 : 0xBF);
  for (int v = 0; v < 256; ++v) seq.push_back(static_cast<std::uint8_t>(v));
  run(127, 0x00);
  run(1, 0xC1);
  // A fixed seed gives the same noise on every run. Only the top byte is kept, because the low
  // bits of this generator repeat with short periods.
  std::uint32_t lcg = 12345;
  for (int i = 0; i < 300; ++i) {
    lcg = lcg * 1103515245u + 12345u;
    seq.push_back(static_cast<std::uint8_t>(lcg >> 24));
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = seq[i % seq.size()];
  return pixels;
}

// Reads a little-endian 16-bit header field.
unsigned u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Checks the layout every PCX reader relies on: the header fields, each scan line
// encoded on its own to exactly bytes-per-line bytes, counts of 1 to 63, no literal
// byte that could be taken for a count, and the palette block at the very end.
void expectWellFormed(const std::vector<std::uint8_t>& file, int width, int height,
                      const std::vector<pcx::Rgb>& palette) {
  // The header is 128 bytes and the palette block 769 (a marker plus 256 × 3). A file must be
  // strictly larger, so it holds at least one byte of image data.
  ASSERT_GT(file.size(), 128u + 769u);
  // These four bytes are the PCX identifier, version 5, run-length encoding and 8 bits a pixel.
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(u16(file, 4), 0u);
  EXPECT_EQ(u16(file, 6), 0u);
  // The maxima are inclusive, so width 151 is stored as 150.
  EXPECT_EQ(u16(file, 8), static_cast<unsigned>(width - 1));
  EXPECT_EQ(u16(file, 10), static_cast<unsigned>(height - 1));
  // Byte 65 holds the plane count: one plane of palette indices.
  EXPECT_EQ(file[65], 1);
  const unsigned bpl = u16(file, 66);
  // The bytes per line are rounded up to an even number, so width 151 gives 152 and width 64 stays
  // 64.
  EXPECT_EQ(bpl, static_cast<unsigned>(width + width % 2));

  const std::size_t paletteAt = file.size() - 769;
  std::size_t pos = 128;
  for (int y = 0; y < height; ++y) {
    unsigned got = 0;
    while (got < bpl) {
      ASSERT_LT(pos, paletteAt) << "image data runs into the palette, line " << y;
      const std::uint8_t b = file[pos++];
      // A byte of 0xC0 or above carries a count in its low 6 bits, and the pixel value in the
      // following byte, which is skipped. Any other byte is one literal pixel.
      if (b >= 0xC0) {
        ASSERT_GE(b & 0x3F, 1) << "empty run at offset " << pos - 1;
        got += b & 0x3F;
        ++pos;
      } else {
        ++got;
      }
    }
    // A run that goes past the line's end overshoots. For example, with bpl 152, got at 150 and a
    // run of 5, got reaches 155. Counting up to bpl also covers the padding byte.
    ASSERT_EQ(got, bpl) << "a run crosses the end of line " << y;
  }
  // The last line must end exactly where the palette starts.
  EXPECT_EQ(pos, paletteAt) << "bytes between the image data and the palette";
  ASSERT_EQ(file[paletteAt], 0x0C);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    EXPECT_EQ(file[paletteAt + 1 + 3 * i], palette[i].r);
    EXPECT_EQ(file[paletteAt + 2 + 3 * i], palette[i].g);
    EXPECT_EQ(file[paletteAt + 3 + 3 * i], palette[i].b);
  }
}

class PcxRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PcxRoundTrip, ImageMagickDecodesEveryPixel) {
  const int width = GetParam();
  // Seven rows let the long runs and the tiled sequence cross several line ends.
  const int height = 7;
  const std::vector<pcx::Rgb> palette = distinctPalette();
  const std::vector<std::uint8_t> pixels = awkwardPixels(width, height);
  const pcx::IndexedImage image{width, height, pixels, palette};

  TempDir dir;
  const auto path = dir / "image.pcx";
  const pcx::Status status = pcx::writeFile(path.string(), image);
  ASSERT_TRUE(status.ok) << status.error;
  const std::vector<std::uint8_t> file = toolstest::readFile(path);
  EXPECT_EQ(file, pcx::encode(image)) << "file and in-memory encodings differ";
  expectWellFormed(file, width, height, palette);
  // The directory must hold only the target, so no intermediate file from writeFile may be left
  // behind.
  EXPECT_EQ(toolstest::listDir(dir.path()), std::set<std::string>{"image.pcx"}) << "temporary file left behind";

  // The skip comes after the format checks, so those still run when ImageMagick is missing.
  if (!toolstest::haveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::vector<std::uint8_t> rgb = toolstest::decodeRgb(path);
  // decodeRgb returns an empty vector on failure, so a size mismatch means the decode failed.
  ASSERT_EQ(rgb.size(), pixels.size() * 3) << "ImageMagick could not decode the file";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const pcx::Rgb want = palette[pixels[i]];
    if (rgb[3 * i] != want.r || rgb[3 * i + 1] != want.g || rgb[3 * i + 2] != want.b) {
      FAIL() << "pixel (" << i % width << ", " << i / width << "): index " << int(pixels[i]) << " decoded as index "
             << int(rgb[3 * i]);
    }
  }
}

// Odd widths carry a padding byte per line; 1, 63, 64, 65, 127 and 128 sit at run limits.
INSTANTIATE_TEST_SUITE_P(Widths, PcxRoundTrip, ::testing::Values(1, 2, 63, 64, 65, 127, 128, 151, 640));

TEST(PcxWriter, ShortPaletteIsPaddedWithBlack) {
  const std::vector<pcx::Rgb> palette{{10, 20, 30}, {40, 50, 60}};
  const std::vector<std::uint8_t> pixels{0, 1, 1, 0};
  const std::vector<std::uint8_t> file = pcx::encode({2, 2, pixels, palette});
  ASSERT_FALSE(file.empty());
  expectWellFormed(file, 2, 2, palette);
  // Offset size − 768 is where entry 0 starts, just after the 0x0C marker. Adding 6 skips the two
  // given entries, and all the bytes after them must be zero.
  const std::size_t entries = file.size() - 768;
  for (std::size_t i = entries + 6; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << "palette byte " << i - entries;
}

TEST(PcxWriter, RejectsUnusableImagesAndWritesNothing) {
  const std::vector<pcx::Rgb> palette(4);
  const std::vector<pcx::Rgb> tooManyColours(257);
  const std::vector<std::uint8_t> six(6, 1);
  const std::vector<std::uint8_t> none;
  // Negative size: −2 × −3 = 6 matches the six pixels, so only the signs can make the image
  // invalid. Width 65536 cannot fit the 16-bit maximum field, which tops out at 65535. A 3×3 image
  // needs 9 pixels and a 2×2 image needs 4, so six is wrong for both.
  const struct {
    const char* what;
    pcx::IndexedImage image;
  } cases[] = {
      {"zero width", {0, 6, none, palette}},
      {"zero height", {6, 0, none, palette}},
      {"negative size", {-2, -3, six, palette}},
      {"wider than a PCX can say", {65536, 1, none, palette}},
      {"too few pixels", {3, 3, six, palette}},
      {"too many pixels", {2, 2, six, palette}},
      {"palette over 256 entries", {3, 2, six, tooManyColours}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_TRUE(pcx::encode(c.image, &error).empty());
    EXPECT_FALSE(error.empty());
    const pcx::Status status = pcx::writeFile((dir / "bad.pcx").string(), c.image);
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.error.empty());
  }
  // A rejected image must leave no file at all, whether the final one or an intermediate one.
  EXPECT_TRUE(toolstest::listDir(dir.path()).empty());
}

TEST(PcxWriter, ReplacesAnExistingFileAndReportsUnwritablePlaces) {
  const std::vector<pcx::Rgb> palette = distinctPalette();
  const std::vector<std::uint8_t> first(16 * 4, 3), second(16 * 4, 0xEE);
  TempDir dir;
  const auto path = dir / "tile.pcx";
  ASSERT_TRUE(pcx::writeFile(path.string(), {16, 4, first, palette}).ok);
  // The second write to the same path must replace the first, and the contents must then equal the
  // second encoding.
  ASSERT_TRUE(pcx::writeFile(path.string(), {16, 4, second, palette}).ok);
  EXPECT_EQ(toolstest::readFile(path), pcx::encode({16, 4, second, palette}));
  EXPECT_EQ(toolstest::listDir(dir.path()), std::set<std::string>{"tile.pcx"});

  const pcx::Status missingDir = pcx::writeFile((dir / "no/such/dir/x.pcx").string(), {16, 4, first, palette});
  EXPECT_FALSE(missingDir.ok);
  // The error text must name the path that could not be written.
  EXPECT_NE(missingDir.error.find("no/such/dir"), std::string::npos) << missingDir.error;
  // The destination here is the directory itself, which must be refused; the check afterwards
  // shows the directory is left unchanged.
  const pcx::Status overDirectory = pcx::writeFile(dir.path().string(), {16, 4, first, palette});
  EXPECT_FALSE(overDirectory.ok) << "renamed a file over a directory";
  EXPECT_EQ(toolstest::listDir(dir.path()), std::set<std::string>{"tile.pcx"});
}

}  // namespace
