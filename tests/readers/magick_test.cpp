// SPDX-License-Identifier: MIT
// The formats read through ImageMagick (ReadART, ReadCUT, ReadWPG) against
// what shares nothing with it: libwpg, netpbm, and the pixels a file was written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadArt(const char* f) { return ReadART(f, 0, 0, 0, 0, 0, 1); }
std::int32_t ReadCut(const char* f) { return ReadCUT(f, 0, 0, 0, 0, 0, 0, 1); }
std::int32_t ReadWpg(const char* f) { return ReadWPG(f, 0, 0, 0, 0, 0, 0, 1); }

class MagickSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(MagickSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

const SampleCase kMagickSamples[] = {
    {"wpg/im_input.wpg", ReadWpg, Ref::Libwpg, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, MagickSamples, ::testing::ValuesIn(kMagickSamples),
                         [](const auto& info) { return CaseName(info.param.file); });

// porsches_top.art was written from the top 360 rows of porsches.mac.
TEST(MagickGenerated, ArtEqualsTheMacPaintItWasMadeFrom) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const CommandResult r = RunCommand(
      "macptopbm " + ShellQuote(LegacySample("mac/porsches.mac")) +
      " 2>/dev/null | pamcut -top 0 -height 360 2>/dev/null | ppmtoppm 2>/dev/null");
  const auto top = ParsePpm(r.output);
  if (!top) GTEST_SKIP() << "netpbm is missing";
  const Decoded d =
      TakeResult(ReadArt((std::string(OV_SAMPLES_DIR) + "/generated/art/porsches_top.art").c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectSamePixels(*d.bitmap, *top, "porsches_top.art");
}

// ---- Dr. Halo cut-outs and WPG version 1, from an encoder written here ----------------

// Runs of equal bytes as (0x80 | n, value), the rest as (n, n bytes), n up to 127.
void EncodeRuns(const std::uint8_t* p, std::size_t n, Bytes& out) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t same = 1;
    while (i + same < n && same < 127 && p[i + same] == p[i]) ++same;
    if (same >= 3) {
      out.push_back(static_cast<std::uint8_t>(0x80 | same));
      out.push_back(p[i]);
      i += same;
      continue;
    }
    std::size_t lit = 0;
    while (i + lit < n && lit < 127) {
      std::size_t ahead = 1;
      while (i + lit + ahead < n && ahead < 3 && p[i + lit + ahead] == p[i + lit]) ++ahead;
      if (ahead >= 3) break;
      ++lit;
    }
    out.push_back(static_cast<std::uint8_t>(lit));
    out.insert(out.end(), p + i, p + i + lit);
    i += lit;
  }
}

// One byte a pixel; each row its byte count, its runs and a closing zero.
Bytes WriteCut(int width, int height, const std::vector<std::uint8_t>& indices) {
  Bytes out;
  AppendLe16(out, static_cast<std::uint16_t>(width));
  AppendLe16(out, static_cast<std::uint16_t>(height));
  AppendLe16(out, 0);
  for (int y = 0; y < height; ++y) {
    Bytes row;
    EncodeRuns(indices.data() + static_cast<std::size_t>(y) * width,
               static_cast<std::size_t>(width), row);
    row.push_back(0);
    AppendLe16(out, static_cast<std::uint16_t>(row.size()));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A Dr. Halo palette: the 40-byte header, then red, green and blue words of each colour
// (0..255), none across a 512-byte block's last six bytes.
Bytes WriteHaloPalette(const std::vector<std::array<std::uint8_t, 3>>& colours) {
  Bytes out = {'A', 'H'};
  AppendLe16(out, 0xE3);  // version
  AppendLe16(out, 0);     // size
  out.push_back('P');
  out.push_back(0);
  AppendLe16(out, 0);  // board
  AppendLe16(out, 0);  // graphics mode
  AppendLe16(out, static_cast<std::uint16_t>(colours.size() - 1));
  for (int i = 0; i < 3; ++i) AppendLe16(out, 255);
  out.resize(out.size() + 20, ' ');
  for (const auto& c : colours) {
    if (out.size() % 512 > 512 - 6) out.resize((out.size() / 512 + 1) * 512, 0);
    for (std::uint8_t v : c) AppendLe16(out, v);
  }
  return out;
}

// TestPicture() as palette indices and its colours.
void IndexPicture(const RgbImage& image, std::vector<std::uint8_t>& indices,
                  std::vector<std::array<std::uint8_t, 3>>& colours) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto c = image.at(x, y);
      auto it = std::find(colours.begin(), colours.end(), c);
      if (it == colours.end()) it = colours.insert(colours.end(), c);
      indices.push_back(static_cast<std::uint8_t>(it - colours.begin()));
    }
  }
  ASSERT_LE(colours.size(), 256u);
}

class CutTest : public NoLeakTest {};

TEST_F(CutTest, TakesItsColoursFromThePaletteBesideItInAnyCase) {
  const RgbImage picture = TestPicture();
  std::vector<std::uint8_t> indices;
  std::vector<std::array<std::uint8_t, 3>> colours;
  IndexPicture(picture, indices, colours);
  TempDir dir;
  const std::string cut = dir.Write("CHART.CUT", WriteCut(picture.width, picture.height, indices));
  dir.Write("chart.pal", WriteHaloPalette(colours));
  const Decoded d = TakeResult(ReadCut(cut.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectSamePixels(*d.bitmap, picture, "CHART.CUT with chart.pal");
}

TEST_F(CutTest, WithoutAPaletteShowsItsIndicesAsGrey) {
  const RgbImage picture = TestPicture();
  std::vector<std::uint8_t> indices;
  std::vector<std::array<std::uint8_t, 3>> colours;
  IndexPicture(picture, indices, colours);
  TempDir dir;
  const std::string cut = dir.Write("alone.cut", WriteCut(picture.width, picture.height, indices));
  RgbImage grey{picture.width, picture.height, {}};
  for (std::uint8_t i : indices) grey.rgb.insert(grey.rgb.end(), {i, i, i});
  const Decoded d = TakeResult(ReadCut(cut.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectSamePixels(*d.bitmap, grey, "alone.cut");
}

// A WPG version 1 record: its type, its length (one byte, or 0xFF and a word, or 0xFF and
// two words with the top bit set) and its body.
void PutRecord(Bytes& out, std::uint8_t type, const Bytes& body) {
  out.push_back(type);
  if (body.size() < 0xFF) {
    out.push_back(static_cast<std::uint8_t>(body.size()));
  } else if (body.size() < 0x8000) {
    out.push_back(0xFF);
    AppendLe16(out, static_cast<std::uint16_t>(body.size()));
  } else {
    out.push_back(0xFF);
    AppendLe16(out, static_cast<std::uint16_t>(0x8000 | (body.size() >> 16)));
    AppendLe16(out, static_cast<std::uint16_t>(body.size()));
  }
  out.insert(out.end(), body.begin(), body.end());
}

// A WPG version 1 file holding one bitmap of `bits` bits a pixel (rows of packed indices,
// the leftmost pixel in the high bits) with a colour map; runs as (0x80 | n, value),
// literals as (n, bytes), and a repeated row as (0, count).
Bytes WriteWpg1(int width, int height, int bits, const std::vector<std::uint8_t>& indices,
                const std::vector<std::array<std::uint8_t, 3>>& colours) {
  Bytes out = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
  Bytes start = {1, 0};
  AppendLe16(start, static_cast<std::uint16_t>(width));
  AppendLe16(start, static_cast<std::uint16_t>(height));
  PutRecord(out, 0x0F, start);
  Bytes map;
  AppendLe16(map, 0);
  AppendLe16(map, static_cast<std::uint16_t>(colours.size()));
  for (const auto& c : colours) map.insert(map.end(), c.begin(), c.end());
  PutRecord(out, 0x0E, map);
  Bytes bitmap;
  AppendLe16(bitmap, static_cast<std::uint16_t>(width));
  AppendLe16(bitmap, static_cast<std::uint16_t>(height));
  AppendLe16(bitmap, static_cast<std::uint16_t>(bits));
  AppendLe16(bitmap, 75);
  AppendLe16(bitmap, 75);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
  Bytes previous;
  for (int y = 0; y < height; ++y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * bits;
      row[bit / 8] |= static_cast<std::uint8_t>(
          indices[static_cast<std::size_t>(y) * width + x] << (8 - bits - bit % 8));
    }
    if (row == previous) {
      bitmap.insert(bitmap.end(), {0, 1});
      continue;
    }
    EncodeRuns(row.data(), row.size(), bitmap);
    previous = row;
  }
  PutRecord(out, 0x0B, bitmap);
  PutRecord(out, 0x10, {});
  return out;
}

struct WpgCase {
  const char* name;
  int bits;
};

class Wpg1Test : public NoLeakTest, public ::testing::WithParamInterface<WpgCase> {};

// The pixels the file was written from, and libwpg's reading of the same file.
TEST_P(Wpg1Test, BitmapEqualsItsSourceAndLibwpg) {
  const int bits = GetParam().bits;
  RgbImage picture = TestPicture();
  std::vector<std::uint8_t> indices;
  std::vector<std::array<std::uint8_t, 3>> colours;
  IndexPicture(picture, indices, colours);
  // Fewer colours for the narrower depths: index modulo the depth's count.
  // One-bit bitmaps are black and white whatever the colour map says, to libwpg.
  const std::size_t count = std::size_t{1} << bits;
  if (bits == 1) colours = {{0, 0, 0}, {255, 255, 255}};
  if (colours.size() > count) colours.resize(count);
  picture.rgb.clear();
  for (std::uint8_t& i : indices) {
    i = static_cast<std::uint8_t>(i % colours.size());
    picture.rgb.insert(picture.rgb.end(), colours[i].begin(), colours[i].end());
  }
  // Identical rows, so the repeat code is written too.
  TempDir dir;
  const std::string path =
      dir.Write("picture.wpg", WriteWpg1(picture.width, picture.height, bits, indices, colours));
  const Decoded d = TakeResult(ReadWpg(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectSamePixels(*d.bitmap, picture, "the source");
  if (const auto ref = DecodeWithLibwpg(path)) ExpectSamePixels(*d.bitmap, *ref, "libwpg");
}

INSTANTIATE_TEST_SUITE_P(Legacy, Wpg1Test,
                         ::testing::Values(WpgCase{"one_bit", 1}, WpgCase{"four_bits", 4},
                                           WpgCase{"eight_bits", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// What ImageMagick cannot read is told apart, and nothing large is allocated for a
// size the file cannot hold.
TEST(MagickRefusals, CodesForMissingForeignTruncatedAndHostileFiles) {
  TempDir dir;
  // 65528 pixels of one bit: a first row of 8191 bytes, in runs.
  Bytes hostileCut;
  AppendLe16(hostileCut, 65528);
  AppendLe16(hostileCut, 65535);
  AppendLe16(hostileCut, 0);
  Bytes row;
  for (int i = 0; i < 64; ++i) row.insert(row.end(), {0x80 | 127, 0});
  row.insert(row.end(), {0x80 | 63, 0, 0});
  AppendLe16(hostileCut, static_cast<std::uint16_t>(row.size()));
  hostileCut.insert(hostileCut.end(), row.begin(), row.end());
  Bytes hostileWpg = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
  Bytes body;
  for (int v : {65535, 65535, 8, 75, 75}) AppendLe16(body, static_cast<std::uint16_t>(v));
  body.insert(body.end(), {0x80 | 127, 0});
  PutRecord(hostileWpg, 0x0B, body);
  PutRecord(hostileWpg, 0x10, {});
  // Clip art: a word, the width, a word, the height, then rows of bits.
  Bytes hostileArt = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
  hostileArt.resize(2008, 0);
  const struct {
    const char* what;
    std::string path;
    Reader read;
    std::int32_t code;
  } cases[] = {
      {"missing", dir / "none.cut", ReadCut, ZR_EOPEN},
      {"a directory", dir.path(), ReadWpg, ZR_EOPEN},
      {"empty", dir.Write("empty.art", {}), ReadArt, ZR_EFORMAT},
      {"not a WPG", dir.Write("text.wpg", Bytes(100, 'x')), ReadWpg, ZR_EFORMAT},
      {"65528 x 65535 cut-out", dir.Write("big.cut", hostileCut), ReadCut, ZR_ETOOLARGE},
      {"65535 x 65535 WPG bitmap", dir.Write("big.wpg", hostileWpg), ReadWpg, ZR_ETOOLARGE},
      {"65535 x 65535 clip art", dir.Write("big.art", hostileArt), ReadArt, ZR_ETOOLARGE},
  };
  for (const auto& c : cases) {
    ResetLargestAllocation();
    const Decoded d = TakeResult(c.read(c.path.c_str()));
    EXPECT_EQ(d.code, c.code) << c.what << ": " << ZarnStrError(d.code);
    EXPECT_LT(LargestAllocation(), std::size_t{64} << 20) << c.what;
  }
}

}  // namespace
}  // namespace zarn_test
