// SPDX-License-Identifier: MIT
// ReadPCX against ImageMagick: the sample files, files that ImageMagick and netpbm
// write in each variant, and files written here with known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

namespace fs = std::filesystem;

// The colours of an EGA card after start-up, which version 3 files ("no palette
// information") are shown with.
const std::array<gdi::Pixel, 16> kEga = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
    0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
    0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

using ReaderTest = NoLeakTest;

constexpr const char* kNoConvert = "ImageMagick's convert was not found";

// What ImageMagick shows a version 3 picture of more than two colours with: the
// header's colours, where we use the EGA colours. Compares through that palette so the
// indices are still checked pixel for pixel.
std::optional<std::array<gdi::Pixel, 256>> ImageMagickPalette(const Bytes& file) {
  if (file.size() < 128 || file[1] != 3) return std::nullopt;
  const int bits = file[3] * file[65];
  if (bits <= 1 || bits > 4) return std::nullopt;
  std::array<gdi::Pixel, 256> palette{};
  for (int i = 0; i < 16; ++i)
    palette[i] = gdi::MakePixel(file[16 + 3 * i], file[17 + 3 * i], file[18 + 3 * i]);
  return palette;
}

// Decodes `path` with ours and a reference; expects the same picture, or a refusal from
// us where the reference refuses. Returns false when the reference refused. The
// reference is ImageMagick, but for two-colour pictures, whose header colours
// ImageMagick ignores (see pcx.h): netpbm reads those.
bool ExpectSameAsImageMagick(const std::string& path) {
  const Decoded ours = ReadPcx(path);
  const Bytes header = ReadFileBytes(path);
  const bool twoColours = header.size() >= 128 && header[3] == 1 && header[65] == 1;
  if (twoColours && PcxToPpmProgram().empty()) return true;  // no reference at hand
  const std::optional<RgbImage> reference =
      twoColours ? DecodeWithNetpbm(path) : DecodeWithImageMagick(path);
  // pcxtoppm reads no stored (unencoded) data: nothing to compare with then.
  if (!reference && twoColours && header[2] == 0) return true;
  if (!reference) {
    EXPECT_LT(ours.code, 0) << "ImageMagick refuses this file";
    return false;
  }
  EXPECT_GT(ours.code, 0) << ZarnStrError(ours.code);
  if (!ours.bitmap) return true;
  const Bytes file = ReadFileBytes(path);
  const auto palette = ImageMagickPalette(file);
  if (palette) {
    const int colours = 1 << (file[3] * file[65]);
    EXPECT_TRUE(std::equal(kEga.begin(), kEga.begin() + colours, ours.bitmap->palette.begin()))
        << "version 3 pictures use the EGA colours";
  }
  std::string detail;
  EXPECT_EQ(CountMismatches(*ours.bitmap, *reference, &detail, palette ? &*palette : nullptr), 0)
      << detail;
  return true;
}

std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const char* dir : {"pcx", "generated/tiles/12205_07"}) {
    const fs::path folder = fs::path(OV_SAMPLES_DIR) / dir;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ReaderTest, SamplesMatchImageMagickOrAreRefused) {
  if (ConvertProgram().empty()) GTEST_SKIP() << kNoConvert;
  const auto files = SampleFiles();
  if (files.empty()) GTEST_SKIP() << "no samples under " << OV_SAMPLES_DIR;
  int compared = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    if (ExpectSameAsImageMagick(file)) ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The broken samples fail for the reason they are broken.
TEST_F(ReaderTest, BrokenSamplesGiveTheirCode) {
  const struct {
    const char* file;
    std::int32_t code;
  } cases[] = {
      {"pcx/GMARBLES.PCX", ZR_ETRUNCATED},          // the runs stop short of the last rows
      {"pcx/pillow_01r_00.pcx", ZR_ECORRUPT},        // 8 bits a pixel in a 1-bit line
      {"pcx/pillow_ossfuzz-4836216264589312.pcx", ZR_EUNSUPPORTED},  // encoding 32
  };
  for (const auto& c : cases) {
    const std::string path = std::string(OV_SAMPLES_DIR) + "/" + c.file;
    if (!fs::exists(path)) GTEST_SKIP() << "sample missing: " << path;
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ReadPcx(path).code, c.code);
  }
}

TEST_F(ReaderTest, TileIsIndexedWithItsTrailerPalette) {
  const std::string path = std::string(OV_SAMPLES_DIR) + "/generated/tiles/12205_07/12205_07.A01";
  if (!fs::exists(path)) GTEST_SKIP() << "sample missing: " << path;
  const Decoded d = ReadPcx(path);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  EXPECT_EQ(d.bitmap->format, gdi::Format::Indexed8);
  EXPECT_EQ(d.bitmap->width, 640);
  EXPECT_EQ(d.bitmap->height, 480);
  const Bytes file = ReadFileBytes(path);
  const std::size_t trailer = file.size() - 768;
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(d.bitmap->palette[i],
              gdi::MakePixel(file[trailer + 3 * i], file[trailer + 3 * i + 1],
                             file[trailer + 3 * i + 2]))
        << "entry " << i;
}

// Files that other writers make, one per variant. The header is checked so that each
// case really covers the variant it names.
struct WrittenCase {
  const char* name;
  const char* command;  // %s = the source picture, %o = the PCX file, %p = ppmtopcx
  int bits, planes, encoding;
};

const WrittenCase kWritten[] = {
    {"im_palette8_rle", "convert %s -type Palette -depth 8 PCX:%o", 8, 1, 1},
    {"im_palette8_stored", "convert %s -colors 16 -compress none PCX:%o", 8, 1, 0},
    {"im_truecolor_rle", "convert %s -type TrueColor PCX:%o", 8, 3, 1},
    {"im_truecolor_stored", "convert %s -type TrueColor -compress none PCX:%o", 8, 3, 0},
    {"im_truecolor_alpha", "convert %s -alpha set -channel A -fx i/w +channel PCX:%o", 8, 4, 1},
    {"pbm_1bit", "convert %s -monochrome pbm:- | %p > %o", 1, 1, 1},
    {"ppm_2planes", "convert %s -colors 4 +dither ppm:- | %p > %o", 1, 2, 1},
    {"ppm_3planes", "convert %s -colors 8 +dither ppm:- | %p -planes 3 > %o", 1, 3, 1},
    {"ppm_4planes", "convert %s -colors 16 +dither ppm:- | %p > %o", 1, 4, 1},
    {"ppm_packed2", "convert %s -colors 4 +dither ppm:- | %p -packed > %o", 2, 1, 1},
    {"ppm_packed4", "convert %s -colors 16 +dither ppm:- | %p -packed > %o", 4, 1, 1},
    {"ppm_8bit", "convert %s -colors 200 +dither ppm:- | %p -8bit > %o", 8, 1, 1},
    {"ppm_24bit", "convert %s ppm:- | %p -24bit > %o", 8, 3, 1},
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class WrittenByOthers : public ReaderTest,
                        public ::testing::WithParamInterface<std::tuple<WrittenCase, const char*>> {};

std::string Expand(std::string command, const std::string& source, const std::string& out) {
  const std::pair<std::string, std::string> keys[] = {
      {"convert", ShellQuote(ConvertProgram())},
      {"%p", ShellQuote(PpmToPcxProgram())},
      {"%s", source},
      {"%o", ShellQuote(out)},
  };
  for (const auto& [key, value] : keys) {
    for (std::size_t at = command.find(key); at != std::string::npos;
         at = command.find(key, at + value.size()))
      command.replace(at, key.size(), value);
  }
  return command;
}

TEST_P(WrittenByOthers, MatchImageMagick) {
  if (ConvertProgram().empty()) GTEST_SKIP() << kNoConvert;
  const auto& [c, source] = GetParam();
  if (std::string(c.command).find("%p") != std::string::npos && PpmToPcxProgram().empty())
    GTEST_SKIP() << "netpbm's ppmtopcx was not found";
  TempDir dir;
  const std::string out = dir / "written.pcx";
  const CommandResult made = RunCommand(Expand(c.command, source, out) + " 2>/dev/null");
  ASSERT_EQ(made.exitCode, 0) << Expand(c.command, source, out);
  const Bytes file = ReadFileBytes(out);
  ASSERT_GE(file.size(), 128u);
  ASSERT_EQ(file[3], c.bits);
  ASSERT_EQ(file[65], c.planes);
  ASSERT_EQ(file[2], c.encoding);
  EXPECT_TRUE(ExpectSameAsImageMagick(out));
}

// A picture from ImageMagick's built-in ones, and an odd-sized cut of it.
INSTANTIATE_TEST_SUITE_P(
    Variants, WrittenByOthers,
    ::testing::Combine(::testing::ValuesIn(kWritten),
                       ::testing::Values("rose:", "'rose:[37x23+5+5]'")),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (info.index % 2 ? "_odd" : "_even");
    });

// Files written here, so that every pixel is known: the variants no other writer at
// hand makes (stored planar data, version 3, runs across scanlines, wide padding).
struct KnownCase {
  const char* name;
  PcxParams params;
};

PcxParams Params(int w, int h, int version, int encoding, int bits, int planes, int extra = 0,
                 bool across = false) {
  PcxParams s;
  s.width = w;
  s.height = h;
  s.version = static_cast<std::uint8_t>(version);
  s.encoding = static_cast<std::uint8_t>(encoding);
  s.bits = static_cast<std::uint8_t>(bits);
  s.planes = static_cast<std::uint8_t>(planes);
  s.extraLineBytes = extra;
  s.runsAcrossLines = across;
  for (int i = 0; i < 48; ++i) s.headerPalette[i] = static_cast<std::uint8_t>(i * 53 + 17);
  if (bits == 8 && planes == 1) {
    s.trailerPalette.resize(768);
    for (int i = 0; i < 768; ++i) s.trailerPalette[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  }
  return s;
}

PcxParams WithOrigin(PcxParams s, int x, int y) {
  s.xMin = static_cast<std::uint16_t>(x);
  s.yMin = static_cast<std::uint16_t>(y);
  return s;
}

const KnownCase kKnown[] = {
    {"mono_stored_padded", Params(13, 9, 5, 0, 1, 1, 3)},
    {"mono_across_lines", Params(45, 17, 5, 1, 1, 1, 1, true)},
    {"planes2_stored", Params(37, 11, 5, 0, 1, 2)},
    {"planes3_version0", Params(37, 11, 0, 1, 1, 3, 2)},
    {"planes4_stored", Params(37, 11, 5, 0, 1, 4, 1)},
    {"planes4_across_lines", Params(70, 30, 5, 1, 1, 4, 0, true)},
    {"planes4_version3", Params(37, 11, 3, 1, 1, 4)},
    {"planes3_version3", Params(20, 5, 3, 0, 1, 3)},
    {"cga_2bit_across_lines", Params(31, 12, 5, 1, 2, 1, 1, true)},
    {"cga_2bit_version3", Params(31, 12, 3, 1, 2, 1)},
    {"ega_4bit_version2_stored", Params(29, 8, 2, 0, 4, 1, 2)},
    {"ega_4bit_version4", Params(29, 8, 4, 1, 4, 1)},
    {"palette8_across_lines", Params(101, 40, 5, 1, 8, 1, 1, true)},
    {"palette8_stored_padded", Params(33, 7, 5, 0, 8, 1, 5)},
    {"palette8_offset_origin", WithOrigin(Params(64, 16, 5, 1, 8, 1), 100, 2000)},
    {"truecolor_across_lines", Params(47, 13, 5, 1, 8, 3, 1, true)},
    {"truecolor_alpha_stored", Params(15, 6, 5, 0, 8, 4)},
    {"truecolor_stored_large", Params(200, 120, 5, 0, 8, 3, 1)},  // more than a read holds
    {"planes4_large", Params(1500, 400, 5, 1, 1, 4)},
    {"one_pixel", Params(1, 1, 5, 1, 8, 1)},
    {"one_column", Params(1, 300, 5, 1, 4, 1)},
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class KnownPixels : public ReaderTest, public ::testing::WithParamInterface<KnownCase> {};

TEST_P(KnownPixels, DecodeToTheWrittenPixels) {
  const PcxParams& params = GetParam().params;
  const bool trueColor = params.bits == 8 && params.planes >= 3;
  const std::uint32_t limit = trueColor ? 1u << 24 : 1u << (params.bits * params.planes);
  const auto pixels = PatternPixels(params.width, params.height, limit, 7);
  TempDir dir;
  const std::string path = dir.Write("known.pcx", WritePcx(params, pixels));

  const Decoded d = ReadPcx(path);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ASSERT_EQ(d.bitmap->width, params.width);
  ASSERT_EQ(d.bitmap->height, params.height);
  ASSERT_EQ(d.bitmap->format, trueColor ? gdi::Format::Rgb32 : gdi::Format::Indexed8);
  int wrong = 0;
  for (int y = 0; y < params.height; ++y) {
    for (int x = 0; x < params.width; ++x) {
      const std::uint32_t want = pixels[static_cast<std::size_t>(y) * params.width + x];
      const std::uint32_t got = trueColor ? d.bitmap->row32(y)[x] : d.bitmap->row(y)[x];
      if (got != (trueColor ? want | 0xFF000000u : want) && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << got << " not "
                      << want;
    }
  }
  if (!trueColor) {
    const int colours = static_cast<int>(limit);
    for (int i = 0; i < colours; ++i) {
      gdi::Pixel want;
      if (colours == 2)  // the header's first two colours
        want = gdi::MakePixel(params.headerPalette[3 * i], params.headerPalette[3 * i + 1],
                              params.headerPalette[3 * i + 2]);
      else if (colours == 256)
        want = gdi::MakePixel(params.trailerPalette[3 * i], params.trailerPalette[3 * i + 1],
                              params.trailerPalette[3 * i + 2]);
      else if (params.version == 3)
        want = kEga[i];
      else
        want = gdi::MakePixel(params.headerPalette[3 * i], params.headerPalette[3 * i + 1],
                              params.headerPalette[3 * i + 2]);
      EXPECT_EQ(d.bitmap->palette[i], want) << "palette entry " << i;
    }
  }
  if (!ConvertProgram().empty()) ExpectSameAsImageMagick(path);
}

INSTANTIATE_TEST_SUITE_P(Variants, KnownPixels, ::testing::ValuesIn(kKnown),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn_test
