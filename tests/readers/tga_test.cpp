// SPDX-License-Identifier: MIT
// ReadTGA against Pillow and netpbm, on the samples and on files that netpbm,
// ImageMagick, Pillow and ffmpeg write.
#include <cstring>
#include <vector>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadTga(const char* f) { return ReadTGA(f, 0, 0, 0, 0, 0, 0, 1); }

class TgaSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(TgaSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

// ReadTGA widens a 5-bit sample v to (v << 3) | (v >> 2), as ffmpeg does; netpbm rounds
// v * 255 / 31 and Pillow truncates it. They differ by at most one (and agree on 0 and
// 31), so 5-bit pictures get a tolerance of 1 against Pillow and netpbm and none against
// ffmpeg.
// The 32-bit pictures here have an alpha of zero everywhere, which ReadTGA takes for an
// unused channel and ignores; Pillow's reading shown over white is blank for them, so
// they are held against netpbm, which ignores alpha.
// monochrome16_top_left_rle.tga is 16-bit grey with 8 attribute bits: a grey byte and
// an alpha byte, as Pillow reads it (black strokes over white once composited);
// netpbm and ffmpeg take its words for 5-5-5 colour and show red and green noise.
const SampleCase kTgaSamples[] = {
    {"tga/CBW8.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/CCM8.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/CTC16.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/CTC24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/CTC32.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"tga/UBW8.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/UCM8.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/UTC16.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/UTC24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/UTC32.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"tga/FLAG_B24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/FLAG_T32.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"tga/im_input.tga", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/monochrome16_top_left_rle.tga", ReadTga, Ref::Pillow, nullptr, 0},
    // The same pictures, held against the other reference too.
    {"tga/CCM8.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 1},
    {"tga/UTC16.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 1},
    {"tga/FLAG_B24.TGA", ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"tga/CCM8.TGA", ReadTga, Ref::Ffmpeg, nullptr, 0},
    {"tga/UCM8.TGA", ReadTga, Ref::Ffmpeg, nullptr, 0},
    {"tga/CTC16.TGA", ReadTga, Ref::Ffmpeg, nullptr, 0},
    {"tga/UTC16.TGA", ReadTga, Ref::Ffmpeg, nullptr, 0},
    {"tga/pillow_tga_id_field.tga", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/pillow_200x32_p_bl_raw_origin.tga", ReadTga, Ref::Pillow, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, TgaSamples, ::testing::ValuesIn(kTgaSamples),
                         [](const auto& info) { return CaseNameWithRef(info.param); });

class TgaWritten : public NoLeakTest, public ::testing::WithParamInterface<WriterCase> {};
TEST_P(TgaWritten, EqualAnIndependentDecoder) { CheckWriter(GetParam()); }

const WriterCase kTgaWriters[] = {
    {"ppmtotga_rgb_rle", "tga", "ppmtotga -rgb {rich} > {out}", ReadTga, Ref::Pillow, nullptr,
     0},
    {"ppmtotga_rgb_stored", "tga", "ppmtotga -rgb -norle {rich} > {out}", ReadTga, Ref::Pillow,
     nullptr, 0},
    {"ppmtotga_cmap", "tga", "ppmtotga -cmap {in} > {out}", ReadTga, Ref::Pillow, nullptr, 0},
    {"ppmtotga_cmap16", "tga", "ppmtotga -cmap16 -norle {in} > {out}", ReadTga, Ref::Netpbm,
     "tgatoppm", 1},
    {"ppmtotga_mono", "tga", "ppmtotga -mono {in} > {out}", ReadTga, Ref::Pillow, nullptr, 0},
    {"convert_tga_rle", "tga", "{convert} {rich} -compress RLE TGA:{out}", ReadTga, Ref::Pillow,
     nullptr, 0},
    {"convert_tga_palette", "tga", "{convert} {in} -type Palette TGA:{out}", ReadTga,
     Ref::Pillow, nullptr, 0},
    {"pillow_tga_top_left_rle", "tga",
     "/usr/bin/python3 -c 'import sys; from PIL import Image; "
     "Image.open(sys.argv[1]).save(sys.argv[2], rle=True, orientation=1)' {rich} {out}",
     ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"pillow_tga_rgba", "tga",
     "/usr/bin/python3 -c 'import sys; from PIL import Image; "
     "Image.open(sys.argv[1]).convert(\"RGBA\").save(sys.argv[2])' {rich} {out}",
     ReadTga, Ref::Pillow, nullptr, 0},
    {"ffmpeg_tga_rgb555", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt rgb555le -f image2 -c:v targa {out}",
     ReadTga, Ref::Pillow, nullptr, 1},
    {"ffmpeg_tga_rgb555_exact", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt rgb555le -f image2 -c:v targa {out}",
     ReadTga, Ref::Ffmpeg, nullptr, 0},
    {"ffmpeg_tga_bgra", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt bgra -f image2 -c:v targa {out}", ReadTga,
     Ref::Pillow, nullptr, 0},
    {"convert_tga_bottom_up", "tga", "{convert} {rich} -orient BottomLeft TGA:{out}", ReadTga,
     Ref::Netpbm, "tgatoppm", 0},
    {"convert_tga_gray_rle", "tga", "{convert} {in} -colorspace Gray -compress RLE TGA:{out}",
     ReadTga, Ref::Pillow, nullptr, 0},
    {"ffmpeg_tga_gray", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt gray -f image2 -c:v targa {out}", ReadTga,
     Ref::Pillow, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, TgaWritten, ::testing::ValuesIn(kTgaWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- small files made here, with the pixels they must give ----

struct TgaFile {
  std::uint8_t type = 2;
  std::uint16_t width = 0, height = 0;
  std::uint8_t depth = 24;
  std::uint8_t descriptor = 0x20;  // top to bottom
  std::uint8_t mapType = 0;
  std::uint16_t mapFirst = 0, mapLength = 0;
  std::uint8_t mapBits = 0;
  Bytes id = {}, map = {}, data = {};

  Bytes Build() const {
    Bytes b = {static_cast<std::uint8_t>(id.size()), mapType, type};
    const auto u16 = [&b](unsigned v) {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u16(mapFirst);
    u16(mapLength);
    b.push_back(mapBits);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    b.push_back(depth);
    b.push_back(descriptor);
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

struct KnownCase {
  const char* name;
  TgaFile file;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top-down
  Ref ref;                            // an independent reading of the same file
  const char* tool;
  int tolerance;
};

class TgaKnown : public NoLeakTest, public ::testing::WithParamInterface<KnownCase> {};

TEST_P(TgaKnown, GiveTheirPixels) {
  const KnownCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("known.tga", c.file.Build());
  const Decoded d = TakeResult(ReadTga(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  const gdi::Bitmap& bitmap = *d.bitmap;
  ASSERT_EQ(bitmap.width, c.file.width);
  ASSERT_EQ(bitmap.height, c.file.height);
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      EXPECT_EQ(bitmap.at(x, y) & 0xFFFFFFu, c.pixels[y * bitmap.width + x])
          << "at " << x << "," << y;
    }
  }
  const std::optional<RgbImage> ref = DecodeWithRef(c.ref, c.tool, path);
  if (!ref) GTEST_SKIP() << "the reference decoder is missing or refuses the file";
  ExpectClose(bitmap, *ref, c.tolerance, c.name);
}

Bytes Le16(std::initializer_list<unsigned> words) {
  Bytes b;
  for (unsigned w : words) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return b;
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                        kWhite = 0xFFFFFF, kBlack = 0;

const KnownCase kKnown[] = {
    // Indices name entry index - first: below the first index and past the map's end
    // they are black, as in netpbm and ffmpeg (Pillow shows an index past the map's end
    // as the grey of that number). Bottom-up rows.
    {"mapped8_first_index_bottom_up",
     {.type = 1, .width = 3, .height = 2, .depth = 8, .descriptor = 0, .mapType = 1,
      .mapFirst = 2, .mapLength = 3, .mapBits = 24,
      .map = {0, 0, 255, 0, 255, 0, 255, 0, 0},
      .data = {2, 3, 4, 0, 1, 5}},
     {kBlack, kBlack, kBlack, kRed, kGreen, kBlue}, Ref::Netpbm, "tgatoppm", 0},
    // Run-length packets that carry on into the next row, a map of 16-bit entries with
    // the attribute bit set in one. (Pillow 9.4 refuses these small run-length files.)
    {"mapped8_rle_map16",
     {.type = 9, .width = 3, .height = 2, .depth = 8, .mapType = 1, .mapLength = 3,
      .mapBits = 16, .map = Le16({0x7C00, 0x83E0, 0x001F}), .data = {0x83, 1, 0x01, 2, 0}},
     {kGreen, kGreen, kGreen, kGreen, kBlue, kRed}, Ref::Netpbm, "tgatoppm", 0},
    // Right to left, and bottom-up too. Pillow honours descriptor bit 4; netpbm and
    // ffmpeg ignore it.
    {"mapped8_right_to_left",
     {.type = 1, .width = 3, .height = 1, .depth = 8, .descriptor = 0x30, .mapType = 1,
      .mapLength = 3, .mapBits = 24, .map = {0, 0, 255, 0, 255, 0, 255, 0, 0},
      .data = {0, 1, 2}},
     {kBlue, kGreen, kRed}, Ref::Pillow, nullptr, 0},
    {"truecolor24_right_to_left_bottom_up",
     {.type = 2, .width = 2, .height = 2, .depth = 24, .descriptor = 0x10,
      .data = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
     {kWhite, kBlue, kGreen, kRed}, Ref::Pillow, nullptr, 0},
    // 16-bit indices past 255, which netpbm reads (Pillow and ffmpeg refuse them).
    {"mapped16_indices",
     {.type = 1, .width = 2, .height = 2, .depth = 16, .mapType = 1, .mapFirst = 300,
      .mapLength = 4, .mapBits = 24,
      .map = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255},
      .data = Le16({300, 301, 302, 299})},
     {kRed, kGreen, kBlue, kBlack}, Ref::Netpbm, "tgatoppm", 0},
    // A 32-bit map: the alpha byte of an entry is ignored.
    {"mapped8_map32",
     {.type = 1, .width = 2, .height = 1, .depth = 8, .mapType = 1, .mapLength = 2,
      .mapBits = 32, .map = {0, 0, 255, 0, 0, 255, 0, 128},
      .data = {1, 0}},
     {kGreen, kRed},
     Ref::Netpbm, "tgatoppm", 0},
    // 5-5-5 words with the attribute bit set on some: it is ignored; 5-bit samples
    // widen by repeating their high bits (10000b gives 10000100b).
    {"truecolor16_attribute_bit",
     {.type = 2, .width = 3, .height = 1, .depth = 16, .descriptor = 0x21,
      .data = Le16({0xFC00, 0x03E0, 0x8000 | (16 << 10) | (16 << 5) | 16})},
     {kRed, kGreen, 0x848484}, Ref::Ffmpeg, nullptr, 0},
    {"truecolor15",
     {.type = 2, .width = 2, .height = 1, .depth = 15, .data = Le16({0x001F, 0x7FFF})},
     {kBlue, kWhite}, Ref::Netpbm, "tgatoppm", 0},
    // Runs and literal packets over rows, bottom-up.
    {"truecolor24_rle_bottom_up",
     {.type = 10, .width = 2, .height = 3, .depth = 24, .descriptor = 0,
      .data = {0x82, 0, 0, 255, 0x02, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
     {kBlue, kWhite, kRed, kGreen, kRed, kRed}, Ref::Netpbm, "tgatoppm", 0},
    // Alpha that is used: over white. Opaque, clear and half-covered pixels.
    {"truecolor32_alpha_over_white",
     {.type = 2, .width = 3, .height = 1, .depth = 32, .descriptor = 0x28,
      .data = {0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 128}},
     {kRed, kWhite, 0x7F7F7F}, Ref::Pillow, nullptr, 0},
    // Alpha clear everywhere: unused, the picture opaque.
    {"truecolor32_alpha_unused",
     {.type = 2, .width = 2, .height = 1, .depth = 32, .descriptor = 0x28,
      .data = {0, 0, 255, 0, 10, 20, 30, 0}},
     {kRed, 0x1E140A}, Ref::Netpbm, "tgatoppm", 0},
    // Grey and alpha bytes.
    {"grey16_alpha",
     {.type = 3, .width = 3, .height = 1, .depth = 16, .descriptor = 0x28,
      .data = {200, 255, 0, 0, 0, 255}},
     {0xC8C8C8, kWhite, kBlack}, Ref::Pillow, nullptr, 0},
    {"grey8_rle",
     {.type = 11, .width = 3, .height = 2, .depth = 8,
      .data = {0x84, 7, 0x00, 200}},
     {0x070707, 0x070707, 0x070707, 0x070707, 0x070707, 0xC8C8C8}, Ref::Netpbm, "tgatoppm",
     0},
    // An image ID and a colour map in a true-colour file are skipped (Pillow refuses a
    // map there).
    {"truecolor_with_id_and_map",
     {.type = 2, .width = 2, .height = 1, .depth = 24, .mapType = 1, .mapLength = 2,
      .mapBits = 24, .id = {'h', 'e', 'l', 'l', 'o'}, .map = {1, 2, 3, 4, 5, 6},
      .data = {255, 0, 0, 0, 0, 255}},
     {kBlue, kRed}, Ref::Netpbm, "tgatoppm", 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, TgaKnown, ::testing::ValuesIn(kKnown),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refusals ----

TgaFile Small24() {
  return {.type = 2, .width = 2, .height = 2, .depth = 24, .data = Bytes(12, 0x40)};
}

class TgaRefused : public NoLeakTest {};

TEST_F(TgaRefused, HeadersThatCannotBeReadGiveTheirCode) {
  struct Case {
    const char* what;
    Bytes file;
    std::int32_t code;
  };
  const auto with = [](auto change) {
    TgaFile f = Small24();
    change(f);
    return f.Build();
  };
  const Case cases[] = {
      {"empty", {}, ZR_ETRUNCATED},
      {"shorter than a header", Bytes(17, 0), ZR_ETRUNCATED},
      {"colour-map type 2", with([](TgaFile& f) { f.mapType = 2; }), ZR_EFORMAT},
      {"image type 4", with([](TgaFile& f) { f.type = 4; }), ZR_EFORMAT},
      {"image type 0", with([](TgaFile& f) { f.type = 0; }), ZR_EUNSUPPORTED},
      {"Huffman", with([](TgaFile& f) { f.type = 32; }), ZR_EUNSUPPORTED},
      {"Huffman quadtree", with([](TgaFile& f) { f.type = 33; }), ZR_EUNSUPPORTED},
      {"true colour of 8 bits", with([](TgaFile& f) { f.depth = 8; }), ZR_EFORMAT},
      {"grey of 24 bits", with([](TgaFile& f) { f.type = 3; }), ZR_EFORMAT},
      {"mapped without a map", with([](TgaFile& f) { f.type = 1; f.depth = 8; }), ZR_EFORMAT},
      {"mapped with an empty map",
       with([](TgaFile& f) { f.type = 1; f.depth = 8; f.mapType = 1; f.mapBits = 24; }),
       ZR_EFORMAT},
      {"mapped of 24 bits",
       with([](TgaFile& f) {
         f.type = 1; f.mapType = 1; f.mapBits = 24; f.mapLength = 1; f.map = {1, 2, 3};
       }),
       ZR_EFORMAT},
      {"map entries of 8 bits",
       with([](TgaFile& f) { f.mapType = 1; f.mapBits = 8; f.mapLength = 1; f.map = {1}; }),
       ZR_EFORMAT},
      {"no width", with([](TgaFile& f) { f.width = 0; }), ZR_EFORMAT},
      {"no height", with([](TgaFile& f) { f.height = 0; }), ZR_EFORMAT},
      {"interleaved rows", with([](TgaFile& f) { f.descriptor = 0x60; }), ZR_EUNSUPPORTED},
      {"image ID past the end", with([](TgaFile& f) { f.id = Bytes(5); f.data.clear(); }),
       ZR_ETRUNCATED},
      {"map past the end",
       with([](TgaFile& f) {
         f.mapType = 1; f.mapBits = 24; f.mapLength = 200; f.map = Bytes(9);
         f.data.clear();
       }),
       ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("refused.tga", c.file);
    const Decoded d = TakeResult(ReadTga(path.c_str()));
    EXPECT_EQ(d.code, c.code) << c.what << ": " << ZarnStrError(d.code);
  }
}

// A picture is read whole or refused: every cut of a stored and of a run-length file
// (whose data ends with its last packet) gives ZR_ETRUNCATED.
TEST_F(TgaRefused, EveryCutIsTruncated) {
  const KnownCase& rle = kKnown[8];  // truecolor24_rle_bottom_up
  ASSERT_EQ(std::string(rle.name), "truecolor24_rle_bottom_up");
  TempDir dir;
  for (const Bytes& whole : {Small24().Build(), rle.file.Build()}) {
    ASSERT_GT(TakeResult(ReadTga(dir.Write("whole.tga", whole).c_str())).code, 0);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const std::string path = dir.Write("cut.tga", Bytes(whole.begin(), whole.begin() + n));
      EXPECT_EQ(TakeResult(ReadTga(path.c_str())).code, ZR_ETRUNCATED) << n << " bytes";
    }
  }
}

// Pillow's sample whose runs cross scanlines and whose data stops short: refused, as
// ImageMagick and netpbm do (Pillow shows the part that is there).
TEST_F(TgaRefused, CutSampleIsTruncated) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const std::string path = LegacySample("tga/pillow_cross_scan_line_truncated.tga");
  EXPECT_EQ(TakeResult(ReadTga(path.c_str())).code, ZR_ETRUNCATED);
}

// Headers that promise a picture far larger than the file: refused before anything of
// the picture's size is allocated. Run-length data gives at most 128 pixels for each
// packet of a header byte and one pixel, which bounds what a file can hold.
TEST_F(TgaRefused, HostileSizesAllocateNothingLarge) {
  struct Case {
    const char* what;
    TgaFile file;
    std::int32_t code;
  };
  const Case cases[] = {
      {"65535 x 65535 stored", {.type = 2, .width = 65535, .height = 65535, .data = Bytes(64)},
       ZR_ETOOLARGE},
      {"65535 x 65535 run-length",
       {.type = 10, .width = 65535, .height = 65535, .data = Bytes(64, 0xFF)}, ZR_ETOOLARGE},
      {"65535 x 2000 grey stored",
       {.type = 3, .width = 65535, .height = 2000, .depth = 8, .data = Bytes(4096)},
       ZR_ETRUNCATED},
      {"65535 x 2000 mapped run-length",
       {.type = 9, .width = 65535, .height = 2000, .depth = 8, .mapType = 1,
        .mapLength = 1, .mapBits = 24, .map = {0, 0, 0}, .data = Bytes(4096, 0xFF)},
       ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("huge.tga", c.file.Build());
    ResetLargestAllocation();
    const Decoded d = TakeResult(ReadTga(path.c_str()));
    EXPECT_EQ(d.code, c.code) << c.what;
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20) << c.what;
  }
}

// The bound is tight: 1024 x 1024 grey in packets of 128 repeats, two bytes each, reads;
// one packet fewer is refused before the 4 MiB bitmap is made.
TEST_F(TgaRefused, RunLengthBoundAdmitsTheDensestData) {
  TgaFile f{.type = 11, .width = 1024, .height = 1024, .depth = 8};
  for (int i = 0; i < 1024 * 1024 / 128; ++i) {
    f.data.push_back(0xFF);
    f.data.push_back(static_cast<std::uint8_t>(i));
  }
  TempDir dir;
  const Decoded whole = TakeResult(ReadTga(dir.Write("dense.tga", f.Build()).c_str()));
  ASSERT_GT(whole.code, 0) << ZarnStrError(whole.code);
  EXPECT_EQ(whole.bitmap->at(1023, 1023) & 0xFFFFFFu, 0xFFFFFFu);  // packet 8191: 0xFF
  f.data.resize(f.data.size() - 2);
  const std::string path = dir.Write("short.tga", f.Build());
  ResetLargestAllocation();
  EXPECT_EQ(TakeResult(ReadTga(path.c_str())).code, ZR_ETRUNCATED);
  EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace zarn_test
