// SPDX-License-Identifier: MIT
// Helpers of the reader tests: a scratch directory, running a command, ImageMagick as
// the reference decoder, a small PCX writer and a BMP reader.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/gdi.h"

#include "command.h"

namespace zarn_test {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::string path_;
};

// A test that leaves the gdi table as it found it: no window bitmap leaks.
class NoLeakTest : public ::testing::Test {
 protected:
  void SetUp() override { windowsBefore_ = gdi::GetStats().windowBitmaps; }
  void TearDown() override { EXPECT_EQ(gdi::GetStats().windowBitmaps, windowsBefore_); }

 private:
  int windowsBefore_ = 0;
};

Bytes ReadFileBytes(const std::string& path);

// Appends a 16- or 32-bit number, little- or big-endian (the low bits of `v`).
void AppendLe16(Bytes& out, std::uint32_t v);
void AppendLe32(Bytes& out, std::uint32_t v);
void AppendBe16(Bytes& out, std::uint32_t v);
void AppendBe32(Bytes& out, std::uint32_t v);
using testcmd::CommandResult;
using testcmd::RunCommand;
using testcmd::ShellQuote;

// An 8-bit RGB picture.
struct RgbImage {
  int width = 0;
  int height = 0;
  Bytes rgb;
  std::array<std::uint8_t, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The path of ImageMagick's convert, or empty when the build found none.
std::string ConvertProgram();
std::string PpmToPcxProgram();
std::string PcxToPpmProgram();
// What ImageMagick decodes from `path` read as PCX; nullopt when it refuses the file.
std::optional<RgbImage> DecodeWithImageMagick(const std::string& path);
// netpbm's reading of a PCX file (empty when pcxtoppm is missing or refuses it).
std::optional<RgbImage> DecodeWithNetpbm(const std::string& path);
std::optional<RgbImage> ParsePpm(const std::string& data);

// ReadPCX through the exported C function. The handle is deleted at once; the shared
// pointer keeps the pixels.
struct Decoded {
  std::int32_t code = 0;
  std::shared_ptr<gdi::Bitmap> bitmap;
};
Decoded ReadPcx(const std::string& path);

// Pixels of `bitmap` that differ from `reference`, with the first few described in
// `detail`. When `palette` is given, Indexed8 pixels are looked up there in place of
// the bitmap's own palette.
int CountMismatches(const gdi::Bitmap& bitmap, const RgbImage& reference, std::string* detail,
                    const std::array<gdi::Pixel, 256>* palette = nullptr);

// A PCX file made from pixel values: indices for palette layouts, 0xRRGGBB for 8 bits x
// 3 or 4 planes (alpha 0xFF).
struct PcxParams {
  int width = 1;
  int height = 1;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint8_t bits = 8;
  std::uint8_t planes = 1;
  int extraLineBytes = 0;        // padding past what the width needs, in every plane
  bool runsAcrossLines = false;  // encode the whole picture as one stream
  std::uint16_t xMin = 0;
  std::uint16_t yMin = 0;
  std::array<std::uint8_t, 48> headerPalette{};
  Bytes trailerPalette;  // 768 bytes, written after 0x0C for 8 bits x 1 plane
};
Bytes WritePcx(const PcxParams& params, const std::vector<std::uint32_t>& pixels);
// Raw scanline bytes (every plane, padding included) as one run-length stream.
Bytes EncodeRuns(const Bytes& raw);
std::uint16_t BytesPerLine(const PcxParams& params);

// Deterministic pixel values below `limit`, in runs so that encoding matters.
std::vector<std::uint32_t> PatternPixels(int width, int height, std::uint32_t limit,
                                         std::uint32_t seed);

// A 24-bit bottom-up BMP as written by gdi::SaveBmp.
std::optional<RgbImage> ReadBmp24(const std::string& path);

}  // namespace zarn_test
