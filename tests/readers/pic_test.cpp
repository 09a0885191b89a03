// SPDX-License-Identifier: MIT
// ReadPIC (PC Paint / Pictor). No public PC Paint samples exist, so the pictures come from
// our own writer (pic_writer.h), written from the format's published description. Each
// is held against the pixels it was written from and against ffmpeg's pictor decoder,
// which agrees but for the points readers/pic.h names:
//   - ffmpeg shows a CGA palette's colour 0 black whatever the background byte says;
//     the background is followed here (the CGA test below compares the rest);
//   - after a run that ends a row, ffmpeg fills the next row whole when the rest of the
//     run falls one byte short of it, and loses that byte; the files compared with it
//     have 1, 2 and 4-bit runs end at each row's last byte (PicParams::runsEndAtRows),
//     the ones held against their own pixels let runs go on across rows and planes;
//   - ffmpeg reads unpacked 1, 2 and 4-bit data a byte a pixel, so only unpacked 8-bit
//     pictures are compared with it.
// The one .pic sample (an Atari screen dump, not PC Paint) must be refused as another
// format.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "pic.h"
#include "pic_writer.h"
#include "zarn.h"

namespace zarn_test {
namespace {

using Pixels = std::vector<std::uint8_t>;

Decoded ReadFile(const std::string& path) {
  return TakeResult(ReadPIC(path.c_str(), 0, 0, 0, 0, 0, 0, 1));
}

std::optional<RgbImage> Ffmpeg(const std::string& path) {
  return DecodeWithFfmpeg(path, "-f pictor_pipe");
}

// The decoder straight over bytes in memory: the code and the bitmap.
zarn::Code DecodeBytes(const Bytes& bytes, std::unique_ptr<gdi::Bitmap>* bitmap = nullptr) {
  zarn::ByteReader in({bytes.data(), bytes.size()});
  std::unique_ptr<gdi::Bitmap> out;
  const zarn::Code code = zarn::pic::Decode(in, out);
  EXPECT_EQ(code == zarn::kOk, out != nullptr);
  if (bitmap != nullptr) *bitmap = std::move(out);
  return code;
}

// Indices below 2^bpp in short and long runs, with a band of whole rows in one colour so
// that runs go on across rows (and, packed, past 255 bytes).
Pixels TestPixels(int width, int height, int bpp, std::uint32_t seed) {
  const auto values = PatternPixels(width, height, 1u << bpp, seed);
  Pixels pixels(values.begin(), values.end());
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t band = static_cast<std::size_t>(height) / 3;
  for (std::size_t i = band * w; i < (band + static_cast<std::size_t>(height) / 4 + 1) * w &&
                                 i < pixels.size();
       ++i)
    pixels[i] = static_cast<std::uint8_t>((1u << bpp) - 1);
  return pixels;
}

// The bitmap's indices against the pixels the file was written from.
void ExpectIndices(const gdi::Bitmap& bitmap, const PicParams& p, const Pixels& pixels,
                   const std::string& what) {
  ASSERT_EQ(bitmap.format, gdi::Format::Indexed8) << what;
  ASSERT_EQ(bitmap.width, p.width) << what;
  ASSERT_EQ(bitmap.height, p.height) << what;
  int wrong = 0;
  std::string detail;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int want = pixels[static_cast<std::size_t>(y) * p.width + x];
      const int got = bitmap.row(y)[x];
      if (got != want && ++wrong <= 3)
        detail += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(got) +
                  " for " + std::to_string(want);
    }
  }
  EXPECT_EQ(wrong, 0) << what << ":" << detail;
}

// The header of a picture without a palette.
Bytes Header(int width, int height, int bits = 8, int planes = 1) {
  PicParams p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.planes = planes;
  return PicHeader(p);
}

// 256 VGA colours of 6 bits, every level used.
Bytes VgaPalette(std::size_t colours) {
  Bytes out;
  for (std::size_t i = 0; i < colours; ++i) {
    out.push_back(static_cast<std::uint8_t>(i % 64));
    out.push_back(static_cast<std::uint8_t>((i * 7 + 3) % 64));
    out.push_back(static_cast<std::uint8_t>(63 - i % 64));
  }
  return out;
}

struct LayoutCase {
  const char* name;
  int bits;
  int planes;
  int width;
  int height;
  std::uint16_t paletteType;
  Bytes palette;
};

const std::vector<LayoutCase>& LayoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"1bit", 1, 1, 37, 23, 0, {}},
      {"1bit_screen_width", 1, 1, 640, 12, 0, {}},
      {"1bit_one_column", 1, 1, 1, 9, 0, {}},
      {"1bit_vga_colours", 1, 1, 29, 11, 4, {63, 0, 0, 0, 20, 63}},
      {"2bit", 2, 1, 13, 17, 0, {}},
      {"2bit_cga0", 2, 1, 13, 7, 1, {0, 0}},
      {"2bit_cga1", 2, 1, 13, 7, 1, {1, 0}},
      {"2bit_cga2", 2, 1, 13, 7, 1, {2, 0}},
      {"2bit_cga3", 2, 1, 13, 7, 1, {3, 0}},
      {"2bit_cga4", 2, 1, 13, 7, 1, {4, 0}},
      {"2bit_cga5", 2, 1, 13, 7, 1, {5, 0}},
      {"2bit_cga_unknown_mode", 2, 1, 13, 7, 1, {6, 0}},
      {"2bit_pcjr", 2, 1, 320, 6, 2, {9, 14, 4, 15}},
      {"4bit", 4, 1, 7, 19, 0, {}},
      {"4bit_pcjr", 4, 1, 15, 9, 2, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"4bit_ega", 4, 1, 15, 9, 3, {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}},
      {"4bit_vga16", 4, 1, 15, 9, 5, VgaPalette(16)},
      {"2planes", 1, 2, 19, 13, 0, {}},
      {"3planes", 1, 3, 19, 13, 0, {}},
      {"4planes", 1, 4, 19, 13, 0, {}},
      {"4planes_ega", 1, 4, 640, 7, 3, {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}},
      {"4planes_vga16", 1, 4, 23, 5, 4, VgaPalette(16)},
      {"8bit", 8, 1, 61, 37, 0, {}},
      {"8bit_vga", 8, 1, 61, 37, 4, VgaPalette(256)},
      {"8bit_vga_short_palette", 8, 1, 33, 8, 4, VgaPalette(40)},
      {"8bit_ega", 8, 1, 33, 8, 3, {0, 9, 18, 27, 36, 45, 54, 63, 1, 2, 4, 8, 16, 32, 31, 47}},
  };
  return cases;
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PicLayoutTest : public NoLeakTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every layout and palette, packed with runs across rows and planes, packed with runs
// that stop at rows (ffmpeg's reading), and unpacked; against the pixels written and
// against ffmpeg.
TEST_P(PicLayoutTest, ReadsThePixelsWrittenAsFfmpegDoes) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  PicParams p;
  p.width = c.width;
  p.height = c.height;
  p.bits = c.bits;
  p.planes = c.planes;
  p.paletteType = c.paletteType;
  p.palette = c.palette;
  p.blockBytes = 97;  // several blocks, each with its own marker
  const Pixels pixels = TestPixels(c.width, c.height, c.bits * c.planes, 7);

  struct Variant {
    const char* name;
    bool packed;
    bool runsEndAtRows;
    bool ffmpegReadsIt;
  };
  const bool subByte = c.bits < 8;
  const Variant variants[] = {
      {"runs_across_rows", true, false, !(subByte && c.planes == 1)},
      {"runs_end_at_rows", true, true, true},
      {"unpacked", false, false, !subByte},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    p.packed = v.packed;
    p.runsEndAtRows = v.runsEndAtRows;
    const std::string path = dir.Write(std::string(c.name) + "_" + v.name + ".pic", WritePic(p, pixels));
    const Decoded d = ReadFile(path);
    ASSERT_GT(d.code, 0) << v.name;
    ExpectIndices(*d.bitmap, p, pixels, v.name);
    if (!v.ffmpegReadsIt) continue;
    const auto ref = Ffmpeg(path);
    if (!ref) GTEST_SKIP() << "ffmpeg is missing or does not read PC Paint pictures";
    ExpectSamePixels(*d.bitmap, *ref, std::string(c.name) + " " + v.name + " against ffmpeg");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PicLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// All 64 EGA colours, 16 to a picture, against ffmpeg's table.
TEST(PicPaletteTest, EgaColoursMatchFfmpeg) {
  TempDir dir;
  for (int part = 0; part < 4; ++part) {
    PicParams p;
    p.width = 16;
    p.height = 2;
    p.bits = 4;
    p.paletteType = 3;
    for (int i = 0; i < 16; ++i) p.palette.push_back(static_cast<std::uint8_t>(part * 16 + i));
    Pixels pixels;
    for (int i = 0; i < 32; ++i) pixels.push_back(static_cast<std::uint8_t>(i % 16));
    const std::string path = dir.Write("ega" + std::to_string(part) + ".pic", WritePic(p, pixels));
    const Decoded d = ReadFile(path);
    ASSERT_GT(d.code, 0);
    const auto ref = Ffmpeg(path);
    if (!ref) GTEST_SKIP() << "ffmpeg is missing or does not read PC Paint pictures";
    ExpectSamePixels(*d.bitmap, *ref, "EGA colours " + std::to_string(part * 16) + " on");
  }
}

// A few colours fixed by the hardware, independent of any decoder: VGA's 6-bit levels
// widen to 8 bits, EGA index 20 is brown, the CGA's mode 4 palette 0 high is light
// green, red, yellow, and a CGA background shows in colour 0.
TEST(PicPaletteTest, KnownColours) {
  struct Case {
    const char* name;
    int bits;
    std::uint16_t type;
    Bytes palette;
    std::vector<std::pair<int, gdi::Pixel>> colours;
  };
  const Case cases[] = {
      {"vga", 8, 4, {63, 0, 0, 0, 32, 63, 1, 2, 3},
       {{0, gdi::MakePixel(255, 0, 0)}, {1, gdi::MakePixel(0, 130, 255)}, {2, gdi::MakePixel(4, 8, 12)},
        {3, gdi::MakePixel(0, 0, 0)}}},
      {"ega", 4, 3, {20, 63, 0, 7}, {{0, gdi::MakePixel(0xAA, 0x55, 0)}, {1, gdi::White}, {3, gdi::MakePixel(0xAA, 0xAA, 0xAA)}}},
      {"cga", 2, 1, {4, 1},
       {{0, gdi::MakePixel(0, 0, 0xAA)}, {1, gdi::MakePixel(0x55, 0xFF, 0x55)},
        {2, gdi::MakePixel(0xFF, 0x55, 0x55)}, {3, gdi::MakePixel(0xFF, 0xFF, 0x55)}}},
      {"no_palette_1bit", 1, 0, {}, {{0, gdi::MakePixel(0, 0, 0)}, {1, gdi::White}}},
      {"no_palette_2bit", 2, 0, {},
       {{1, gdi::MakePixel(0, 0xAA, 0xAA)}, {2, gdi::MakePixel(0xAA, 0, 0xAA)}, {3, gdi::MakePixel(0xAA, 0xAA, 0xAA)}}},
  };
  for (const Case& c : cases) {
    PicParams p;
    p.bits = c.bits;
    p.paletteType = c.type;
    p.palette = c.palette;
    std::unique_ptr<gdi::Bitmap> bitmap;
    ASSERT_EQ(DecodeBytes(WritePic(p, {0}), &bitmap), zarn::kOk) << c.name;
    for (const auto& [index, colour] : c.colours)
      EXPECT_EQ(bitmap->palette[static_cast<std::size_t>(index)], colour) << c.name << " " << index;
  }
}

// ffmpeg shows colour 0 black whatever the background; every other pixel agrees.
TEST(PicPaletteTest, CgaBackgroundShowsInColourZero) {
  TempDir dir;
  PicParams p;
  p.width = 24;
  p.height = 5;
  p.bits = 2;
  p.paletteType = 1;
  p.palette = {3, 9};  // mode 4 palette 1 high, light blue background
  const Pixels pixels = TestPixels(p.width, p.height, 2, 3);
  const std::string path = dir.Write("cga.pic", WritePic(p, pixels));
  const Decoded d = ReadFile(path);
  ASSERT_GT(d.code, 0);
  ExpectIndices(*d.bitmap, p, pixels, "cga");
  EXPECT_EQ(d.bitmap->palette[0], gdi::MakePixel(0x55, 0x55, 0xFF));
  auto ref = Ffmpeg(path);
  if (!ref) GTEST_SKIP() << "ffmpeg is missing or does not read PC Paint pictures";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] != 0) continue;
    ASSERT_EQ(ref->rgb[3 * i] | ref->rgb[3 * i + 1] | ref->rgb[3 * i + 2], 0) << "ffmpeg's colour 0";
    ref->rgb[3 * i] = 0x55;
    ref->rgb[3 * i + 1] = 0x55;
    ref->rgb[3 * i + 2] = 0xFF;
  }
  ExpectSamePixels(*d.bitmap, *ref, "CGA with a background, colour 0 aside");
}

// The forms a packed block takes: the marker in use as a literal (a run of one), every
// run in the long form, every byte a run, a block per byte, the longest run a count
// holds.
TEST(PicRunTest, EveryFormOfRunReadsAsFfmpegReadsIt) {
  struct Case {
    const char* name;
    int width, height;
    int marker;
    std::size_t longFrom, shortestRun, blockBytes;
  };
  const Case cases[] = {
      {"marker_is_a_common_byte", 61, 37, 0, 256, 3, 4096},
      {"marker_is_the_last_colour", 61, 37, 255, 256, 3, 4096},
      {"long_counts_only", 61, 37, -1, 1, 3, 4096},
      {"every_byte_a_run", 61, 37, -1, 256, 1, 4096},
      {"block_per_byte", 17, 9, -1, 256, 3, 1},
      {"one_block", 61, 37, -1, 256, 3, 65535},
      {"longest_run", 300, 300, -1, 256, 3, 65535},
  };
  TempDir dir;
  for (const Case& c : cases) {
    PicParams p;
    p.width = c.width;
    p.height = c.height;
    p.marker = c.marker;
    p.longFrom = c.longFrom;
    p.shortestRun = c.shortestRun;
    p.blockBytes = c.blockBytes;
    Pixels pixels = TestPixels(c.width, c.height, 8, 11);
    if (std::string(c.name) == "longest_run") {
      std::fill(pixels.begin(), pixels.end(), 5);
      // Bottom-up, this is byte 80000: the first block is one run of 65535.
      pixels[33 * 300 + 200] = 9;
    }
    const Bytes file = WritePic(p, pixels);
    const std::string path = dir.Write(std::string(c.name) + ".pic", file);
    const Decoded d = ReadFile(path);
    ASSERT_GT(d.code, 0) << c.name;
    ExpectIndices(*d.bitmap, p, pixels, c.name);
    const auto ref = Ffmpeg(path);
    if (!ref) GTEST_SKIP() << "ffmpeg is missing or does not read PC Paint pictures";
    ExpectSamePixels(*d.bitmap, *ref, c.name);
  }
}

// The case where ffmpeg loses a byte: a run of three ends the bottom row (16 pixels,
// two bytes) after its second byte, and its third byte is the first of the next row.
TEST(PicRunTest, RunAcrossRowsGivesEachRowItsBytes) {
  Bytes file = Header(16, 3, 1);
  const Bytes data = {1, 0,                        // one block
                      11, 0, 6, 0, 0xAB,            // 6 unpacked bytes from 6 packed
                      0xAB, 3, 0x95, 0xAB, 8, 0xC3};  // 3 x 0x95, then 0xC3 to the end
  file.insert(file.end(), data.begin(), data.end());
  std::unique_ptr<gdi::Bitmap> bitmap;
  ASSERT_EQ(DecodeBytes(file, &bitmap), zarn::kOk);
  const char* rows[] = {"1100001111000011", "1001010111000011", "1001010110010101"};  // top first
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(bitmap->row(y)[x], rows[y][x] - '0') << x << "," << y;
}

// Runs and literals past the picture's end, and blocks after it, write nothing out of
// bounds and are ignored; so is a last block that claims more bytes than the file has,
// once the picture is full.
TEST(PicRunTest, DataPastThePictureIsIgnored) {
  const Bytes header3x2 = Header(3, 2);
  const auto with = [&](const Bytes& header, const Bytes& data) {
    Bytes file = header;
    file.insert(file.end(), data.begin(), data.end());
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::uint8_t> top;
  };
  const Case cases[] = {
      {"longest_run", with(header3x2, {1, 0, 10, 0, 0, 0, 7, 7, 0, 0xFF, 0xFF, 4}), {4, 4, 4}},
      {"run_then_more",
       with(header3x2, {2, 0, 10, 0, 0, 0, 7, 7, 200, 4, 1, 2, 8, 0, 0, 0, 7, 1, 2, 3}), {4, 4, 4}},
      {"literals", with(header3x2, {1, 0, 15, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11}), {4, 5, 6}},
      {"block_longer_than_file", with(header3x2, {1, 0, 0xFF, 0xFF, 0, 0, 7, 1, 2, 3, 4, 5, 6}), {4, 5, 6}},
      {"one_bit_run", with(Header(5, 3, 1), {1, 0, 8, 0, 0, 0, 7, 7, 255, 0xFF}),
       {1, 1, 1, 1, 1}},
      {"planes_run", with(Header(5, 3, 1, 4),
                          {1, 0, 10, 0, 0, 0, 7, 7, 0, 0x10, 0, 0xFF}),
       {15, 15, 15, 15, 15}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<gdi::Bitmap> bitmap;
    ASSERT_EQ(DecodeBytes(c.file, &bitmap), zarn::kOk) << c.name;
    for (std::size_t x = 0; x < c.top.size(); ++x)
      EXPECT_EQ(bitmap->row(0)[x], c.top[x]) << c.name << " " << x;
  }
}

// What is refused, and how.
TEST(PicErrorTest, RefusalsCarryTheirCodes) {
  PicParams ok;
  ok.width = 20;
  ok.height = 6;
  ok.blockBytes = 40;
  const Pixels pixels = TestPixels(20, 6, 8, 5);
  const Bytes good = WritePic(ok, pixels);
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  const auto written = [&](auto&& change) {
    PicParams p = ok;
    change(p);
    return WritePic(p, TestPixels(p.width, p.height, p.bits * p.planes, 5));
  };
  // The header counts two blocks of three, with the third there or not.
  const std::size_t countAt = PicHeader(ok).size();
  Bytes twoOfThree = good;
  twoOfThree[countAt] = 2;
  std::size_t blockEnd = countAt + 2;
  for (int i = 0; i < 2; ++i) blockEnd += good[blockEnd] | good[blockEnd + 1] << 8;
  const Bytes twoOnly(twoOfThree.begin(), twoOfThree.begin() + static_cast<std::ptrdiff_t>(blockEnd));
  // A block whose last run lacks its value, with more of the file after it.
  Bytes cutRun = Header(4, 1);
  for (const std::uint8_t b : {1, 0, 7, 0, 4, 0, 9, 9, 4, 0, 0}) cutRun.push_back(b);
  Bytes tinyBlock = Header(4, 1);
  for (const std::uint8_t b : {1, 0, 4, 0, 4, 0, 9, 1, 2, 3, 4}) tinyBlock.push_back(b);

  struct Case {
    const char* name;
    Bytes file;
    zarn::Code code;
  };
  const Case cases[] = {
      {"empty", {}, ZR_ETRUNCATED},
      {"first_magic_byte_only", {0x34}, ZR_ETRUNCATED},
      {"other_first_byte", {0x35}, ZR_EFORMAT},
      {"wrong_magic", changed(1, 0x13), ZR_EFORMAT},
      {"byte_swapped_magic", [&] { Bytes b = good; std::swap(b[0], b[1]); return b; }(), ZR_EFORMAT},
      {"header_cut", Bytes(good.begin(), good.begin() + 16), ZR_ETRUNCATED},
      {"palette_cut", [&] {
         Bytes b = written([](PicParams& p) { p.paletteType = 4; p.palette = VgaPalette(256); });
         return Bytes(b.begin(), b.begin() + 17 + 700);
       }(), ZR_ETRUNCATED},
      {"block_count_cut", Bytes(good.begin(), good.begin() + 18), ZR_ETRUNCATED},
      {"old_version_flag", changed(11, 0x00), ZR_EUNSUPPORTED},
      {"text_mode", changed(12, '1'), ZR_EUNSUPPORTED},
      {"2bits_2planes", changed(10, 0x12), ZR_EUNSUPPORTED},
      {"4bits_4planes", changed(10, 0x34), ZR_EUNSUPPORTED},
      {"8bits_3planes", changed(10, 0x28), ZR_EUNSUPPORTED},
      {"1bit_5planes", changed(10, 0x41), ZR_EUNSUPPORTED},
      {"0bits", changed(10, 0x00), ZR_ECORRUPT},
      {"3bits", changed(10, 0x03), ZR_ECORRUPT},
      {"16bits", changed(10, 0x0F), ZR_ECORRUPT},
      {"width_0", [&] { Bytes b = changed(2, 0); b[3] = 0; return b; }(), ZR_ECORRUPT},
      {"height_0", [&] { Bytes b = changed(4, 0); b[5] = 0; return b; }(), ZR_ECORRUPT},
      {"too_few_blocks", twoOfThree, ZR_ECORRUPT},
      {"too_few_blocks_at_file_end", twoOnly, ZR_ECORRUPT},
      {"run_cut_by_block_end", cutRun, ZR_ECORRUPT},
      {"block_shorter_than_its_header", tinyBlock, ZR_ECORRUPT},
      {"unpacked_cut", [&] {
         Bytes b = written([](PicParams& p) { p.packed = false; });
         b.pop_back();
         return b;
       }(), ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBytes(c.file), c.code) << c.name;
    // The export gives the same code.
    EXPECT_EQ(ReadFile(dir.Write(std::string(c.name) + ".pic", c.file)).code, c.code) << c.name;
  }
}

// A file cut anywhere, in the header, palette, block headers, runs or literals, is
// refused as truncated.
TEST(PicErrorTest, EveryCutIsTruncated) {
  for (const int bits : {1, 4, 8}) {
    PicParams p;
    p.width = 23;
    p.height = 7;
    p.bits = bits;
    p.paletteType = 2;
    p.palette = {1, 2, 3, 4};
    p.blockBytes = 30;
    const Bytes file = WritePic(p, TestPixels(23, 7, bits, 9));
    ASSERT_EQ(DecodeBytes(file), zarn::kOk);
    for (std::size_t n = 0; n < file.size(); ++n)
      ASSERT_EQ(DecodeBytes(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))),
                ZR_ETRUNCATED)
          << bits << " bits cut to " << n << " of " << file.size();
  }
}

// Headers promising huge pictures on small files cost no large allocation.
TEST(PicErrorTest, HostileSizesAllocateNothingLarge) {
  const auto hostile = [](int width, int height, int bits, int planes, bool packed) {
    PicParams p;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.planes = planes;
    Bytes file = PicHeader(p);
    file.push_back(packed ? 1 : 0);
    file.push_back(0);
    // One block: a run of 65535 zeros, then noise.
    for (const std::uint8_t b : {0x00, 0x02, 0, 0, 0xAB, 0xAB, 0, 0xFF, 0xFF, 0}) file.push_back(b);
    file.insert(file.end(), 400, 0x5A);
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    zarn::Code code;
  };
  const Case cases[] = {
      {"65535x65535_8bit", hostile(65535, 65535, 8, 1, true), ZR_ETOOLARGE},
      {"65535x65535_1bit", hostile(65535, 65535, 1, 1, true), ZR_ETOOLARGE},
      {"65535x65535_planes", hostile(65535, 65535, 1, 4, true), ZR_ETOOLARGE},
      {"16384x16384_packed", hostile(16384, 16384, 8, 1, true), ZR_ETRUNCATED},
      {"16384x16384_unpacked", hostile(16384, 16384, 8, 1, false), ZR_ETRUNCATED},
      {"65535x8000_1bit", hostile(65535, 8000, 1, 1, true), ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ResetLargestAllocation();
    EXPECT_EQ(ReadFile(dir.Write(std::string(c.name) + ".pic", c.file)).code, c.code) << c.name;
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20) << c.name;
  }
}

// The one .pic in the samples is an Atari screen dump, not PC Paint.
TEST(PicSampleTest, AtariScreenDumpIsAnotherFormat) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples";
  EXPECT_EQ(ReadFile(LegacySample("pic/atari_doodle_poster.pic")).code, ZR_EFORMAT);
}

}  // namespace
}  // namespace zarn_test
