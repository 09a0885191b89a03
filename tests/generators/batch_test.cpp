// SPDX-License-Identifier: MIT
// ovbatch and ovtile32 run as a user runs them, on charts made by mkchart and on the real
// sample tiles.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "command.h"
#include "fixtures.h"

namespace {

using namespace ovtest;

// Runs a command, its standard error read with its output.
testcmd::CommandResult Exec(const std::string& command) {
  return testcmd::RunCommand(command + " 2>&1");
}

std::string Quote(const fs::path& p) { return testcmd::ShellQuote(p.string()); }

// Width, height and bits a pixel of a BMP file, and the colour of one pixel.
struct Bmp {
  int width = 0, height = 0, bits = 0;
  std::vector<unsigned char> data;
  explicit Bmp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
    if (data.size() < 54) return;
    auto le32 = [&](int o) { return data[o] | data[o + 1] << 8 | data[o + 2] << 16 | data[o + 3] << 24; };
    width = le32(18);
    height = le32(22);
    bits = data[28];
  }
  std::array<int, 3> Rgb(int x, int y) const {
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t at = 54 + row * static_cast<std::size_t>(height - 1 - y) + x * 3;
    return {data[at + 2], data[at + 1], data[at]};
  }
  // The share of pixels that are not white in [x0, x1) x [y0, y1) (all by default).
  double NonWhite(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = width;
    if (y1 < 0) y1 = height;
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += Rgb(x, y) != std::array<int, 3>{255, 255, 255};
    return double(count) / ((x1 - x0) * (y1 - y0));
  }
  // The mean of one channel over a rectangle.
  double Mean(int channel, int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += Rgb(x, y)[channel];
    return sum / ((x1 - x0) * (y1 - y0));
  }
};

class Batch : public ::testing::Test {
 protected:
  void MakeChart(const fs::path& dir, const std::string& name, int cols, int rows) {
    const testcmd::CommandResult r = Exec(std::string(MKCHART) + " --name " + name + " --cols " +
                         std::to_string(cols) + " --rows " + std::to_string(rows) + " " +
                         Quote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  TempDir dir;
};

TEST_F(Batch, BuildsSeveralChartsAtOnceEachFromItsOwnDirectory) {
  MakeChart(dir / "one", "ONE", 4, 3);
  MakeChart(dir / "two", "TWO", 12, 8);
  fs::create_directories(dir / "out");
  // Relative paths, from a directory of the caller's choosing; both charts at once.
  const testcmd::CommandResult r = Exec("cd " + Quote(dir.path()) + " && " + OVBATCH + " -j 2 -o out " +
                       "one/charthdr/ONE_____.HDR two/charthdr/TWO_____.HDR,out/second.bmp");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("'All Chart View' of " + (dir / "one/charthdr/ONE_____.HDR").string() +
                          " created"),
            std::string::npos)
      << r.output;
  const Bmp one(dir / "out/ONE_____.rle"), two(dir / "out/second.bmp");
  // ONE: 4 x 3 tiles, a view of 5 x 5 windows: 2560 / 5 x 1440 / 5.
  EXPECT_EQ(std::make_tuple(one.width, one.height, one.bits), std::make_tuple(512, 288, 24));
  EXPECT_EQ(std::make_tuple(two.width, two.height), std::make_tuple(591, 295));
  EXPECT_GT(one.NonWhite(), 0.3);
  EXPECT_GT(two.NonWhite(), 0.3);
}

TEST_F(Batch, FailuresAreReportedAndTheOthersStillBuilt) {
  MakeChart(dir / "good", "GOOD", 2, 2);
  WriteHeader(dir / "bad/charthdr/BAD.HDR", "NOTILES_", "B02");
  const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " -o " + Quote(dir.path()) + " " +
                       Quote(dir / "bad/charthdr/BAD.HDR") + " " +
                       Quote(dir / "good/charthdr/GOOD____.HDR") + " " +
                       Quote(dir / "missing.hdr") + " " + Quote(dir / "picture.png"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("NOTILES_.a01 not found or Drive not ready"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("missing.hdr not found or Drive not ready"), std::string::npos);
  EXPECT_NE(r.output.find("picture.png: not a chart"), std::string::npos);
  EXPECT_NE(r.output.find("3 of 4 charts failed"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "GOOD____.rle"));
  EXPECT_FALSE(fs::exists(dir / "BAD.rle"));
  EXPECT_FALSE(fs::exists(dir / "missing.rle"));

  EXPECT_EQ(Exec(std::string(OVBATCH)).exitCode, 2);
  EXPECT_EQ(Exec(std::string(OVBATCH) + " -j 0 x.hdr").exitCode, 2);
  EXPECT_EQ(Exec(std::string(OVBATCH) + " -q x.hdr").exitCode, 2);
}

TEST_F(Batch, ACorruptTileIsSkippedWithAWarning) {
  MakeChart(dir / "c", "CORRUPT", 2, 1);
  fs::resize_file(dir / "c/CORRUPT_/CORRUPT_.B01", 300);
  const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " " + Quote(dir / "c/charthdr/CORRUPT_.HDR") + "," +
                       (dir / "o.bmp").string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("warning: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CORRUPT_.B01"), std::string::npos);
  // A view of 3 x 3 windows: cells of 213 x 160. Column A is drawn, column B (the
  // corrupt tile) stays white.
  const Bmp o(dir / "o.bmp");
  EXPECT_EQ(std::make_tuple(o.width, o.height), std::make_tuple(427, 160));
  EXPECT_GT(o.NonWhite(0, 0, 213, 160), 0.3);
  EXPECT_EQ(o.NonWhite(214, 0, 427, 160), 0.0);
}

// The real tiles of a scanned chart, with a header made here (no public one exists).
TEST_F(Batch, OverviewOfARealChartKeepsItsDetail) {
  const fs::path tiles = fs::path(OV_SAMPLES_DIR) / "generated/tiles/12205_07";
  if (!fs::exists(tiles)) GTEST_SKIP() << "no sample tiles at " << tiles;
  fs::create_directory_symlink(tiles, dir / "12205_07");
  WriteHeader(dir / "charthdr/12205_07.HDR", "12205_07", "E02");
  const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " " + Quote(dir / "charthdr/12205_07.HDR") + "," +
                       (dir / "o.rle").string());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Bmp o(dir / "o.rle");
  EXPECT_EQ(std::make_tuple(o.width, o.height), std::make_tuple(533, 160));
  // The chart (2979 x 609 of the tiles' 3200 x 960) is mostly buff land: the top left
  // is coloured, warm (more red than blue); the tiles' white padding stays white.
  EXPECT_GT(o.NonWhite(0, 0, 490, 100), 0.9);
  EXPECT_GT(o.Mean(0, 0, 0, 490, 100) - o.Mean(2, 0, 0, 490, 100), 30);
  EXPECT_EQ(o.NonWhite(0, 110, 533, 160), 0.0);
}

}  // namespace
