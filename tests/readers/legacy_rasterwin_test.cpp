// SPDX-License-Identifier: MIT
// rasterwin, which reads through the viewer's table, reads every kind of picture that
// the library reads whole: its window from the corner equals the reader's own picture,
// white beyond the picture's edge.
#include <gtest/gtest.h>

#include <filesystem>

#include "legacy_support.h"
#include "pic_writer.h"
#include "zarn.h"

namespace zarn_test {
namespace {

namespace fs = std::filesystem;

struct KeyCase {
  const char* key;
  const char* sample;  // under the samples folder, or null for a file made here
  Reader read;
  Bytes (*make)() = nullptr;
};

// A 3 x 2 Dr. Halo cut-out: each row its length, three literal bytes and a closing zero.
Bytes SmallCut() {
  return {3, 0, 2, 0, 0, 0, 5, 0, 3, 10, 20, 30, 0, 5, 0, 3, 40, 50, 60, 0};
}

// A PC Paint picture of 16 colours, in packed blocks.
Bytes SmallPic() {
  PicParams params;
  params.width = 97;
  params.height = 61;
  params.bits = 4;
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < params.height; ++y)
    for (int x = 0; x < params.width; ++x) pixels.push_back(static_cast<std::uint8_t>((x / 7 + y / 5) % 16));
  return WritePic(params, pixels);
}

const KeyCase kKeys[] = {
    {"bmp", "legacy/bmp/bmpsuite_g_pal8.bmp",
     [](const char* f) { return ReadBMP(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"dib", "legacy/bmp/im_input.dib", [](const char* f) { return ReadBMP(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"rle", "legacy/bmp/blauesglas_8.rle",
     [](const char* f) { return ReadBMP(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"art", "generated/art/porsches_top.art",
     [](const char* f) { return ReadART(f, 0, 0, 0, 0, 0, 1); }},
    {"gem", "legacy/gem/tiger.img", [](const char* f) { return ReadIMG(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"img", "legacy/gem/grafprog.img",
     [](const char* f) { return ReadIMG(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"hrz", "generated/hrz/utc24.hrz", [](const char* f) { return ReadHRZ(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"iff", "legacy/iff/Bryce.iff", [](const char* f) { return ReadIFF(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"mac", "legacy/mac/porsches.mac", [](const char* f) { return ReadMAC(f, 0, 0, 0, 0, 0, 1); }},
    {"msp", "legacy/msp/VENUS.MSP", [](const char* f) { return ReadMSP(f, 0, 0, 0, 0, 0, 1); }},
    {"ras", "legacy/ras/pillow_hopper.ras",
     [](const char* f) { return ReadRAS(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"tga", "legacy/tga/CTC24.TGA", [](const char* f) { return ReadTGA(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"wpg", "legacy/wpg/im_input.wpg", [](const char* f) { return ReadWPG(f, 0, 0, 0, 0, 0, 0, 1); }},
    {"cut", nullptr, [](const char* f) { return ReadCUT(f, 0, 0, 0, 0, 0, 0, 1); }, SmallCut},
    {"pic", nullptr, [](const char* f) { return ReadPIC(f, 0, 0, 0, 0, 0, 0, 1); }, SmallPic},
};

class LegacyRasterwin : public NoLeakTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LegacyRasterwin, WindowEqualsTheReadersPicture) {
  const KeyCase& c = GetParam();
  // The name decides the reader: the picture under a name with the table's key.
  TempDir dir;
  const std::string named = dir / (std::string("picture.") + c.key);
  if (c.make != nullptr) {
    dir.Write(std::string("picture.") + c.key, c.make());
  } else {
    const std::string path = std::string(OV_SAMPLES_DIR) + "/" + c.sample;
    if (!fs::exists(path)) GTEST_SKIP() << "no sample " << path;
    fs::copy_file(path, named);
  }
  const Decoded d = TakeResult(c.read(named.c_str()));
  ASSERT_GT(d.code, 0) << c.key << ": " << ZarnStrError(d.code);

  const int w = 640, h = 480;
  const std::string out = dir / "window.bmp";
  const CommandResult r = RunCommand("timeout -k 5 60 " + ShellQuote(RASTERWIN_PATH) + " " +
                                     ShellQuote(named) + " 0 0 640 480 " + ShellQuote(out) +
                                     " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto window = ReadBmp24(out);
  ASSERT_TRUE(window);
  ASSERT_EQ(window->width, w);
  ASSERT_EQ(window->height, h);
  const gdi::Bitmap& src = *d.bitmap;
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const gdi::Pixel want = x < src.width && y < src.height ? src.at(x, y) : gdi::White;
      const auto got = window->at(x, y);
      wrong += got[0] != gdi::Red(want) || got[1] != gdi::Green(want) || got[2] != gdi::Blue(want);
    }
  }
  EXPECT_EQ(wrong, 0) << c.key;
}

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyRasterwin, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.key); });

}  // namespace
}  // namespace zarn_test
