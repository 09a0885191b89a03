// SPDX-License-Identifier: MIT
// ReadIMG (GEM IMG) against ffmpeg and netpbm's gemtopnm: the sample files, files that
// pbmtogem writes, and files written here with known pixels in every layout and code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

namespace fs = std::filesystem;

using GemTest = NoLeakTest;

Decoded ReadGem(const std::string& path) {
  return TakeResult(ReadIMG(path.c_str(), 0, 0, 0, 0, 0, 0, 1));
}

bool HaveFfmpeg() { return RunCommand("command -v ffmpeg >/dev/null").exitCode == 0; }
bool HaveGemtopnm() { return RunCommand("command -v gemtopnm >/dev/null").exitCode == 0; }

// The pen colours as gemtopnm shows them: its light and dark levels are 0xAA where ours
// (ffmpeg's) are 0xAE.
std::array<gdi::Pixel, 256> NetpbmColours(const gdi::Bitmap& bitmap) {
  std::array<gdi::Pixel, 256> palette = bitmap.palette;
  for (auto& p : palette) {
    const auto level = [](std::uint8_t c) { return c == 0xAE ? std::uint8_t{0xAA} : c; };
    p = gdi::MakePixel(level(gdi::Red(p)), level(gdi::Green(p)), level(gdi::Blue(p)));
  }
  return palette;
}

void ExpectSameAsGemtopnm(const gdi::Bitmap& ours, const std::string& path) {
  const auto reference = DecodeWithNetpbmTool("gemtopnm", path);
  ASSERT_TRUE(reference) << "gemtopnm refuses " << path;
  const auto palette = NetpbmColours(ours);
  std::string detail;
  EXPECT_EQ(CountMismatches(ours, *reference, &detail, &palette), 0) << "gemtopnm:" << detail;
}

void ExpectSameAsFfmpeg(const gdi::Bitmap& ours, const std::string& path) {
  const auto reference = DecodeWithFfmpeg(path);
  ASSERT_TRUE(reference) << "ffmpeg refuses " << path;
  ExpectSamePixels(ours, *reference, "ffmpeg");
}

// ---------------------------------------------------------------------------------
// A GEM IMG writer with a choice of codes, for files whose every pixel is known.

struct GemParams {
  const char* name = "";
  int width = 1;
  int height = 1;
  int planes = 1;
  int patternLength = 2;
  bool ximg = false;                              // an XIMG header
  std::vector<std::array<std::uint16_t, 3>> palette;  // its per-mille colours
  int extraHeaderWords = 0;                       // zeros after what the header holds
  bool longBitStrings = false;                    // bit strings of 256 bytes (count 0)
  bool replicate = true;                          // equal lines as one, replicated
};

int BytesPerPixel(int planes) { return planes == 24 ? 3 : planes == 16 ? 2 : 0; }

std::size_t LineBytes(const GemParams& p) {
  const std::size_t w = static_cast<std::size_t>(p.width);
  if (p.planes == 24) return (p.ximg ? (w + 15) / 16 * 16 : w) * 3;
  if (p.planes == 16) return (p.ximg ? (w + 7) / 8 * 8 : w) * 2;
  return (w + 7) / 8;
}

// The bytes of one line, plane after plane, from pixel values (indices, 0xRRGGBB for 24
// planes, 5-6-5 values for 16).
Bytes RawLine(const GemParams& p, const std::vector<std::uint32_t>& pixels, int y) {
  const std::size_t lineBytes = LineBytes(p);
  const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * p.width;
  if (BytesPerPixel(p.planes) != 0) {
    Bytes line(lineBytes, 0);
    for (int x = 0; x < p.width; ++x) {
      if (p.planes == 24) {
        line[3 * x] = static_cast<std::uint8_t>(row[x] >> 16);
        line[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
        line[3 * x + 2] = static_cast<std::uint8_t>(row[x]);
      } else {
        line[2 * x] = static_cast<std::uint8_t>(row[x] >> 8);
        line[2 * x + 1] = static_cast<std::uint8_t>(row[x]);
      }
    }
    return line;
  }
  Bytes line(lineBytes * p.planes, 0);
  for (int plane = 0; plane < p.planes; ++plane)
    for (int x = 0; x < p.width; ++x)
      if ((row[x] >> plane) & 1) line[plane * lineBytes + x / 8] |= 0x80 >> (x % 8);
  return line;
}

// One plane's line as codes: solid runs for 0x00 and 0xFF, pattern runs where the
// pattern repeats, bit strings for the rest.
void EncodePlaneLine(const std::uint8_t* b, std::size_t n, const GemParams& p, Bytes& out) {
  const std::size_t pat = static_cast<std::size_t>(p.patternLength);
  const std::size_t longest = p.longBitStrings ? 256 : 255;
  std::size_t i = 0;
  const auto solid = [&](std::size_t at) { return b[at] == 0x00 || b[at] == 0xFF; };
  const auto repeats = [&](std::size_t at) {
    std::size_t k = 1;
    while (k < 255 && at + (k + 1) * pat <= n &&
           std::memcmp(b + at, b + at + k * pat, pat) == 0)
      ++k;
    return k;
  };
  while (i < n) {
    if (solid(i)) {
      std::size_t k = 1;
      while (k < 127 && i + k < n && b[i + k] == b[i]) ++k;
      out.push_back(static_cast<std::uint8_t>((b[i] ? 0x80 : 0x00) | k));
      i += k;
    } else if (pat > 0 && repeats(i) >= 2) {
      const std::size_t k = repeats(i);
      out.push_back(0x00);
      out.push_back(static_cast<std::uint8_t>(k));
      out.insert(out.end(), b + i, b + i + pat);
      i += k * pat;
    } else {
      std::size_t k = 1;
      while (k < longest && i + k < n && !solid(i + k) && !(pat > 0 && repeats(i + k) >= 2)) ++k;
      out.push_back(0x80);
      out.push_back(static_cast<std::uint8_t>(k & 0xFF));
      out.insert(out.end(), b + i, b + i + k);
      i += k;
    }
  }
}

Bytes GemHeader(const GemParams& p) {
  Bytes file;
  const int paletteWords = static_cast<int>(p.palette.size()) * 3;
  const int words = (p.ximg ? 11 + paletteWords : 8) + p.extraHeaderWords;
  for (int v : {1, words, p.planes, p.patternLength, 85, 85, p.width, p.height})
    AppendBe16(file, static_cast<std::uint16_t>(v));
  if (p.ximg) {
    file.insert(file.end(), {'X', 'I', 'M', 'G'});
    AppendBe16(file, 0);
    for (const auto& c : p.palette)
      for (auto v : c) AppendBe16(file, v);
  }
  for (int i = 0; i < p.extraHeaderWords; ++i) AppendBe16(file, 0);
  return file;
}

Bytes WriteGem(const GemParams& p, const std::vector<std::uint32_t>& pixels) {
  Bytes file = GemHeader(p);
  const std::size_t lineBytes = LineBytes(p);
  const int planes = BytesPerPixel(p.planes) ? 1 : p.planes;
  for (int y = 0; y < p.height;) {
    const Bytes line = RawLine(p, pixels, y);
    int same = 1;
    while (p.replicate && same < 255 && y + same < p.height && RawLine(p, pixels, y + same) == line)
      ++same;
    if (same > 1) file.insert(file.end(), {0x00, 0x00, 0xFF, static_cast<std::uint8_t>(same)});
    for (int plane = 0; plane < planes; ++plane)
      EncodePlaneLine(line.data() + plane * lineBytes, lineBytes, p, file);
    y += same;
  }
  return file;
}

// Pixels in runs, with some lines equal to the one above so that replication is used.
std::vector<std::uint32_t> GemPixels(const GemParams& p, std::uint32_t seed) {
  const std::uint32_t limit = p.planes == 24 ? 1u << 24 : p.planes == 16 ? 1u << 16 : 1u << p.planes;
  auto pixels = PatternPixels(p.width, p.height, limit, seed);
  if (p.longBitStrings) {
    // Bytes that are never 0x00 or 0xFF, so that only bit strings hold them.
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        pixels[static_cast<std::size_t>(y) * p.width + x] = (x + y) % 3 == 0;
  }
  for (int y = 1; y < p.height; ++y)
    if (y % 5 == 1 || y % 5 == 2)
      std::copy_n(pixels.begin() + (y - 1) * p.width, p.width, pixels.begin() + y * p.width);
  return pixels;
}

// What our bitmap must hold for `pixels`: the index, or the colour of a true-colour one.
gdi::Pixel Expected(const GemParams& p, std::uint32_t v) {
  if (p.planes == 24) return 0xFF000000u | v;
  const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
  return gdi::MakePixel(static_cast<std::uint8_t>(r << 3 | r >> 2),
                        static_cast<std::uint8_t>(g << 2 | g >> 4),
                        static_cast<std::uint8_t>(b << 3 | b >> 2));
}

void ExpectPixels(const gdi::Bitmap& bitmap, const GemParams& p,
                  const std::vector<std::uint32_t>& pixels) {
  ASSERT_EQ(bitmap.width, p.width);
  ASSERT_EQ(bitmap.height, p.height);
  const bool indexed = BytesPerPixel(p.planes) == 0;
  ASSERT_EQ(bitmap.format, indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  int wrong = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t v = pixels[static_cast<std::size_t>(y) * p.width + x];
      const bool ok = indexed ? bitmap.row(y)[x] == v : bitmap.row32(y)[x] == Expected(p, v);
      if (!ok && ++wrong <= 3) ADD_FAILURE() << "pixel (" << x << "," << y << ")";
    }
  EXPECT_EQ(wrong, 0);
}

std::array<std::uint16_t, 3> PerMille(int i) {
  return {static_cast<std::uint16_t>(i * 37 % 1001), static_cast<std::uint16_t>(i * 91 % 1001),
          static_cast<std::uint16_t>(1000 - i * 13 % 1001)};
}

std::vector<std::array<std::uint16_t, 3>> Palette(int colours) {
  std::vector<std::array<std::uint16_t, 3>> palette;
  for (int i = 0; i < colours; ++i) palette.push_back(PerMille(i));
  return palette;
}

GemParams Plain(const char* name, int w, int h, int planes, int pattern = 2) {
  GemParams p;
  p.name = name;
  p.width = w;
  p.height = h;
  p.planes = planes;
  p.patternLength = pattern;
  return p;
}

GemParams Ximg(GemParams p, int colours) {
  p.ximg = true;
  p.palette = Palette(colours);
  return p;
}

GemParams With(GemParams p, void (*change)(GemParams&)) {
  change(p);
  return p;
}

// Which references read each case: ffmpeg reads all but 5 to 7 planes, gemtopnm 1 and 4
// planes with pattern lengths of 1 to 8 and no 256-byte bit strings.
const GemParams kKnown[] = {
    Plain("mono_odd_width", 45, 17, 1),
    Plain("mono_pattern1", 64, 12, 1, 1),
    Plain("mono_pattern8", 130, 9, 1, 8),
    Plain("planes2", 37, 11, 2),
    Plain("planes3", 37, 11, 3),
    Plain("planes4", 70, 30, 4),
    Plain("planes4_pattern3", 53, 21, 4, 3),
    Plain("planes8_grey", 41, 13, 8),
    Ximg(Plain("ximg_mono", 33, 7, 1), 2),
    Ximg(Plain("ximg_planes2", 19, 5, 2), 4),
    Ximg(Plain("ximg_planes4", 70, 30, 4), 16),
    Ximg(Plain("ximg_planes8", 64, 40, 8), 256),
    Ximg(Plain("ximg_planes6", 29, 9, 6), 64),
    With(Plain("mono_header_extra_words", 23, 9, 1), [](GemParams& p) { p.extraHeaderWords = 3; }),
    With(Plain("mono_bit_strings_256", 2100, 3, 1), [](GemParams& p) {
      p.longBitStrings = true;
      p.patternLength = 0;
    }),
    With(Plain("mono_no_replication", 40, 10, 1), [](GemParams& p) { p.replicate = false; }),
    Plain("rgb24_unpadded", 21, 9, 24, 3),
    Ximg(Plain("rgb24_ximg_padded", 21, 9, 24, 3), 0),
    Plain("rgb565_unpadded", 13, 6, 16, 2),
    Ximg(Plain("rgb565_ximg_padded", 13, 6, 16, 2), 0),
};

void PrintTo(const GemParams& p, std::ostream* os) { *os << p.name; }

class GemKnown : public GemTest, public ::testing::WithParamInterface<GemParams> {};

TEST_P(GemKnown, HoldsItsPixelsAndMatchesTheReferences) {
  const GemParams& p = GetParam();
  const auto pixels = GemPixels(p, static_cast<std::uint32_t>(p.width * 31 + p.planes));
  TempDir dir;
  const std::string path = dir.Write("known.img", WriteGem(p, pixels));
  const Decoded d = ReadGem(path);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectPixels(*d.bitmap, p, pixels);

  if (BytesPerPixel(p.planes) == 0) {
    for (int i = 0; i < static_cast<int>(p.palette.size()); ++i) {
      const auto& c = p.palette[i];
      const auto level = [](std::uint16_t v) {
        return static_cast<std::uint8_t>((std::min<int>(v, 1000) * 255 + 500) / 1000);
      };
      EXPECT_EQ(d.bitmap->palette[i], gdi::MakePixel(level(c[0]), level(c[1]), level(c[2])))
          << "XIMG entry " << i;
    }
  }
  const bool ffmpegReads = p.planes < 5 || p.planes > 7;
  if (ffmpegReads && HaveFfmpeg()) ExpectSameAsFfmpeg(*d.bitmap, path);
  const bool netpbmReads = (p.planes == 1 || p.planes == 4) && !p.ximg && p.patternLength >= 1 &&
                           p.patternLength <= 8 && !p.longBitStrings;
  if (netpbmReads && HaveGemtopnm()) ExpectSameAsGemtopnm(*d.bitmap, path);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GemKnown, ::testing::ValuesIn(kKnown),
                         [](const auto& info) { return std::string(info.param.name); });

// An XIMG palette shorter than the planes need gives what it holds; values past 1000
// count as 1000.
TEST_F(GemTest, ShortXimgPaletteKeepsTheStandardColoursForTheRest) {
  GemParams p = Ximg(Plain("", 8, 1, 4), 3);
  p.palette[1] = {5000, 0, 65535};
  const std::vector<std::uint32_t> pixels = {0, 1, 2, 3, 4, 5, 6, 15};
  TempDir dir;
  const Decoded d = ReadGem(dir.Write("short.img", WriteGem(p, pixels)));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  EXPECT_EQ(d.bitmap->palette[1], gdi::MakePixel(255, 0, 255));
  EXPECT_EQ(d.bitmap->palette[3], gdi::MakePixel(0xFF, 0xFF, 0x00));
  EXPECT_EQ(d.bitmap->palette[15], gdi::MakePixel(0, 0, 0));
}

// ---------------------------------------------------------------------------------
// Samples and pbmtogem.

TEST_F(GemTest, SamplesMatchFfmpegAndGemtopnm) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples under " << OV_SAMPLES_DIR;
  const struct {
    const char* file;
    int width, height;
    gdi::Format format;
    bool netpbm;  // gemtopnm reads it (1 or 4 planes)
  } cases[] = {
      {"gem/tiger.img", 384, 152, gdi::Format::Indexed8, true},
      {"gem/grafprog.img", 640, 400, gdi::Format::Indexed8, true},
      {"gem/xaaes_8b_slwtitle.img", 64, 64, gdi::Format::Indexed8, false},
      {"gem/xaaes_hc_info.img", 60, 60, gdi::Format::Rgb32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = LegacySample(c.file);
    const Decoded d = ReadGem(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    EXPECT_EQ(d.bitmap->width, c.width);
    EXPECT_EQ(d.bitmap->height, c.height);
    EXPECT_EQ(d.bitmap->format, c.format);
    if (HaveFfmpeg()) ExpectSameAsFfmpeg(*d.bitmap, path);
    if (c.netpbm && HaveGemtopnm()) ExpectSameAsGemtopnm(*d.bitmap, path);
  }
}

TEST_F(GemTest, PbmtogemFilesMatchGemtopnmAndFfmpeg) {
  if (ConvertProgram().empty() || RunCommand("command -v pbmtogem >/dev/null").exitCode != 0)
    GTEST_SKIP() << "convert or pbmtogem missing";
  TempDir dir;
  for (const char* source : {"rose:", "'rose:[37x23+5+5]'", "logo:"}) {
    SCOPED_TRACE(source);
    const std::string path = dir / "pbm.img";
    const auto made = RunCommand(ShellQuote(ConvertProgram()) + " " + source +
                                 " -monochrome pbm:- | pbmtogem > " + ShellQuote(path) +
                                 " 2>/dev/null");
    ASSERT_EQ(made.exitCode, 0);
    const Decoded d = ReadGem(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    if (HaveGemtopnm()) ExpectSameAsGemtopnm(*d.bitmap, path);
    if (HaveFfmpeg()) ExpectSameAsFfmpeg(*d.bitmap, path);
  }
}

// ---------------------------------------------------------------------------------
// Codes at the edges.

Bytes MonoHeader(int w, int h, int patternLength = 1) {
  GemParams p = Plain("", w, h, 1, patternLength);
  return GemHeader(p);
}

// Replication that passes the last line, and runs that pass the line's end, are cut
// there: the picture is whole and nothing is written past it (address sanitizer).
TEST_F(GemTest, ReplicationAndRunsAreCutAtThePictureEdges) {
  TempDir dir;
  {
    Bytes file = MonoHeader(16, 3);
    file.insert(file.end(), {0x82, 0x00, 0x00, 0xFF, 0x09, 0x7F});  // 1 line, then 9
    const Decoded d = ReadGem(dir.Write("rep.img", file));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(d.bitmap->row(y)[x], y == 0 ? 1 : 0) << x << "," << y;
  }
  {
    // A replication count of 0 stands for 256 lines, as ffmpeg reads it.
    Bytes file = MonoHeader(8, 258);
    file.insert(file.end(), {0x00, 0x00, 0xFF, 0x00, 0x81, 0x01, 0x81});
    const std::string path = dir.Write("rep256.img", file);
    const Decoded d = ReadGem(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    for (int y = 0; y < 258; ++y) ASSERT_EQ(d.bitmap->row(y)[3], y == 256 ? 0 : 1) << y;
    if (HaveFfmpeg()) ExpectSameAsFfmpeg(*d.bitmap, path);
  }
  {
    // Width 12: 2 bytes a line. A solid run of 5 bytes, a bit string of 4 and a pattern
    // run of 3 x 2 bytes each fill one line, their excess dropped.
    Bytes file = MonoHeader(12, 3, 2);
    file.insert(file.end(), {0x85, 0x80, 0x04, 0x0F, 0xAA, 0xBB, 0xCC, 0x00, 0x03, 0x33, 0x55});
    const Decoded d = ReadGem(dir.Write("cut.img", file));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    const std::uint8_t bytes[3][2] = {{0xFF, 0xFF}, {0x0F, 0xAA}, {0x33, 0x55}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(d.bitmap->row(y)[x], (bytes[y][x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
  }
}

Bytes ValidFile() {
  const GemParams p = Plain("", 45, 17, 4);
  return WriteGem(p, GemPixels(p, 7));
}

Bytes WithWord(Bytes file, std::size_t word, std::uint16_t value) {
  file[2 * word] = static_cast<std::uint8_t>(value >> 8);
  file[2 * word + 1] = static_cast<std::uint8_t>(value);
  return file;
}

TEST_F(GemTest, DamagedFilesGiveTheirCodes) {
  const Bytes valid = ValidFile();
  Bytes badReplication = MonoHeader(8, 2);
  badReplication.insert(badReplication.end(), {0x00, 0x00, 0x07, 0x01, 0x81, 0x81});
  Bytes ximgHls = GemHeader(Ximg(Plain("", 8, 1, 1), 2));
  ximgHls[21] = 1;  // colour model 1
  ximgHls.push_back(0x81);
  Bytes ximgPlanes6 = GemHeader(Ximg(Plain("", 8, 1, 6), 64));
  ximgPlanes6.push_back(0x81);
  for (int i = 0; i < 5; ++i) ximgPlanes6.push_back(0x81);
  const struct {
    const char* what;
    Bytes file;
    std::int32_t code;
  } cases[] = {
      {"header of 7 words", WithWord(valid, 1, 7), ZR_EFORMAT},
      {"zero planes", WithWord(valid, 2, 0), ZR_ECORRUPT},
      {"zero width", WithWord(valid, 6, 0), ZR_ECORRUPT},
      {"zero height", WithWord(valid, 7, 0), ZR_ECORRUPT},
      {"5 planes, no palette", WithWord(valid, 2, 5), ZR_EUNSUPPORTED},
      {"12 planes", WithWord(valid, 2, 12), ZR_EUNSUPPORTED},
      {"15 planes", WithWord(valid, 2, 15), ZR_EUNSUPPORTED},
      {"32 planes", WithWord(valid, 2, 32), ZR_EUNSUPPORTED},
      {"XIMG colour model 1", ximgHls, ZR_EUNSUPPORTED},
      {"header past the file", WithWord(valid, 1, 60000), ZR_ETRUNCATED},
      {"0x00 0x00 without 0xFF", badReplication, ZR_ECORRUPT},
      {"empty", Bytes{}, ZR_ETRUNCATED},
      {"half a header", Bytes(valid.begin(), valid.begin() + 9), ZR_ETRUNCATED},
      {"header alone", Bytes(valid.begin(), valid.begin() + 16), ZR_ETRUNCATED},
      {"half the data", Bytes(valid.begin(), valid.begin() + valid.size() / 2), ZR_ETRUNCATED},
      {"all but a byte", Bytes(valid.begin(), valid.end() - 1), ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadGem(dir.Write("bad.img", c.file)).code, c.code);
  }
  EXPECT_GT(ReadGem(dir.Write("6.img", ximgPlanes6)).code, 0) << "6 planes with a palette";
}

// A header that promises a huge picture over a few bytes costs no large allocation.
TEST_F(GemTest, HostileSizesAllocateNothingLarge) {
  const struct {
    int width, height, planes;
    std::size_t dataBytes;  // solid runs of 127 bytes
    std::int32_t code;
  } cases[] = {
      {65535, 65535, 1, 100, ZR_ETOOLARGE},
      {65535, 65535, 24, 100, ZR_ETOOLARGE},
      {16000, 16000, 1, 100, ZR_ETRUNCATED},  // 256 MB would fit, the data could not fill it
      {8000, 8000, 24, 100, ZR_ETRUNCATED},
      {16000, 16000, 8, 100, ZR_ETRUNCATED},
      {16000, 16000, 1, 5000, ZR_ETRUNCATED},  // enough bytes, too few lines
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.planes);
    Bytes file = GemHeader(Plain("", c.width, c.height, c.planes));
    file.resize(file.size() + c.dataBytes, 0x7F);
    const std::string path = dir.Write("huge.img", file);
    ResetLargestAllocation();
    EXPECT_EQ(ReadGem(path).code, c.code);
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
}

}  // namespace
}  // namespace zarn_test
