// SPDX-License-Identifier: MIT
// ovbatch and ovtile32 run as a user runs them, on charts made by mkchart and on the real
// sample tiles.
#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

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

// Counts the lines of `text` that contain `piece`.
int LinesWith(const std::string& text, const std::string& piece) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(piece) != std::string::npos;
  return n;
}

TEST_F(Batch, EachFailingChartGetsOneLineNamingItAndTheReason) {
  MakeChart(dir / "good", "GOOD", 2, 2);
  WriteHeader(dir / "bad/charthdr/BAD.HDR", "NOTILES_", "B02");
  // A header whose size passes 16 bits fails without a message in the window.
  WriteHeader(dir / "tall/charthdr/TALL.HDR", "TALL____", "A70");
  Touch(dir / "tall/TALL____/TALL____.A01");
  // Control bytes in the header's chart name never reach the terminal raw.
  WriteHeader(dir / "ctl/charthdr/CTL.HDR", std::string("C\x1b[2J\x01\0X", 8), "A01");
  const std::string bad = Quote(dir / "bad/charthdr/BAD.HDR");
  const testcmd::CommandResult r = Exec(
      "cd " + Quote(dir.path()) + " && " + OVBATCH + " -o . bad/charthdr/BAD.HDR " +
      "good/charthdr/GOOD____.HDR missing.hdr picture.png tall/charthdr/TALL.HDR " +
      "ctl/charthdr/CTL.HDR chart.tif");
  EXPECT_EQ(r.exitCode, 1);
  const struct {
    const char* chart;
    const char* reason;
  } failures[] = {
      {"bad/charthdr/BAD.HDR", "NOTILES_.a01 not found or Drive not ready"},
      {"missing.hdr", "missing.hdr not found or Drive not ready"},
      {"picture.png", "picture.png not found or Drive not ready"},  // any name is a header
      {"tall/charthdr/TALL.HDR", "does not fit the overview's 16-bit view"},
      {"ctl/charthdr/CTL.HDR", "C\\x1b[2J\\x01\\x00X.a01 not found"},
      {"chart.tif", "cannot be read as a DRG chart: No such file or directory"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.chart);
    EXPECT_EQ(LinesWith(r.output, std::string("ovbatch: ") + f.chart + ": "), 1) << r.output;
    EXPECT_EQ(LinesWith(r.output, f.reason), 1) << r.output;
  }
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  EXPECT_NE(r.output.find("6 of 7 charts failed"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "GOOD____.rle"));
  EXPECT_FALSE(fs::exists(dir / "BAD.rle"));
  EXPECT_FALSE(fs::exists(dir / "missing.rle"));
  (void)bad;
}

TEST_F(Batch, RefusesWorkItCannotDoBeforeBuildingAnything) {
  MakeChart(dir / "a", "ACHART", 1, 1);
  MakeChart(dir / "b", "BCHART", 1, 1);
  const std::string a = Quote(dir / "a/charthdr/ACHART__.HDR");
  const std::string b = Quote(dir / "b/charthdr/BCHART__.HDR");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    std::string what, args, says;
    int status;
  } cases[] = {
      {"no output directory", "-o " + Quote(dir / "none") + " " + a, "-o", 2},
      {"a file for a directory", "-o " + a + " " + b, "not a directory", 2},
      {"no arguments", "", "usage", 2},
      {"-j 0", "-j 0 " + a, "-j", 2},
      {"an unknown option", "-q " + a, "unknown option", 2},
      {"a bad shard", "--shard 3/2 " + a, "--shard", 2},
      {"a missing list", "-f " + Quote(dir / "nolist") + " " + a, "chart list", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " " + c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // Only root writes into a read-only directory.
  if (::geteuid() != 0) {
    const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " -o " + Quote(dir / "locked") + " " + a);
    EXPECT_EQ(r.exitCode, 2) << r.output;
  }
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "ACHART__.rle"));
  EXPECT_FALSE(fs::exists(dir / "locked/ACHART__.rle"));
}

// Two charts of one run that would write one file: the second is an error, whichever
// spelling of the path it uses, and the first is built.
TEST_F(Batch, TwoChartsNeverWriteOneOverview) {
  MakeChart(dir / "a", "SAME", 1, 1);
  MakeChart(dir / "b", "SAME", 2, 1);
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(dir / "out", dir / "link");
  const testcmd::CommandResult r =
      Exec("cd " + Quote(dir.path()) + " && " + OVBATCH + " -o out a/charthdr/SAME____.HDR " +
           "b/charthdr/SAME____.HDR a/charthdr/SAME____.HDR,link/../out/./SAME____.rle " +
           "b/charthdr/SAME____.HDR,link/SAME____.rle");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(LinesWith(r.output, "is the one a/charthdr/SAME____.HDR writes"), 3) << r.output;
  const Bmp o(dir / "out/SAME____.rle");
  EXPECT_EQ(o.width, 320);  // the first chart's: one tile in a view of 2 x 2 windows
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

// A runner splits one chart list between shards that know nothing of each other: GNU
// parallel runs two here, and every chart is built exactly once.
TEST_F(Batch, TwoShardsThroughParallelBuildAListOnce) {
  if (testcmd::RunCommand("command -v parallel >/dev/null 2>&1 && echo yes").output.empty())
    GTEST_SKIP() << "GNU parallel is not installed";
  std::ofstream list(dir / "charts.txt");
  list << "# the harbour charts\n\n";
  const std::vector<std::string> names = {"ONE", "TWO", "THREE", "FOUR", "FIVE"};
  for (const auto& n : names) {
    MakeChart(dir / n, n, 1, 1);
    list << (dir / n / "charthdr" / (std::string(n) + std::string(8 - n.size(), '_') + ".HDR")).string() << "\n";
  }
  list.close();
  fs::create_directories(dir / "out");
  const testcmd::CommandResult r = Exec(
      "cd " + Quote(dir.path()) + " && parallel --will-cite --halt never " + OVBATCH +
      " -o out -f charts.txt --shard {}/2 --report out/shard{}.jsonl ::: 1 2");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, int> built;
  for (const char* report : {"out/shard1.jsonl", "out/shard2.jsonl"}) {
    std::ifstream in(dir / report);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
      EXPECT_NE(line.find("\"status\": \"built\""), std::string::npos) << line;
      const auto at = line.find("\"chart\": \"") + 10;
      ++built[line.substr(at, line.find('"', at) - at)];
    }
    EXPECT_GE(lines, 2) << report;  // 5 charts: 3 and 2
  }
  ASSERT_EQ(built.size(), names.size());
  for (const auto& [chart, times] : built) EXPECT_EQ(times, 1) << chart;
  for (const auto& n : names)
    EXPECT_TRUE(fs::exists(dir / "out" / (std::string(n) + std::string(8 - n.size(), '_') + ".rle")));
}

// --update rebuilds an overview only when a file it is built from is newer; a chart
// list can come on standard input.
TEST_F(Batch, UpdateSkipsOverviewsNewerThanTheirChart) {
  MakeChart(dir / "c", "UPD", 2, 1);
  const std::string header = (dir / "c/charthdr/UPD_____.HDR").string();
  const std::string run = "echo " + Quote(header) + " | " + OVBATCH + " --update -o " +
                          Quote(dir.path()) + " -f - --report -";
  const auto status = [](const std::string& out) {
    const auto at = out.find("\"status\": \"");
    return at == std::string::npos ? std::string() : out.substr(at + 11, out.find('"', at + 11) - at - 11);
  };
  testcmd::CommandResult r = testcmd::RunCommand(run);  // standard error to the test's
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(status(r.output), "built");
  const auto built = fs::last_write_time(dir / "UPD_____.rle");

  r = testcmd::RunCommand(run);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(status(r.output), "current");
  EXPECT_EQ(fs::last_write_time(dir / "UPD_____.rle"), built);

  // A tile changed after the overview was made.
  const fs::path tile = dir / "c/UPD_____/UPD_____.B01";
  fs::last_write_time(tile, built + std::chrono::seconds(5));
  r = testcmd::RunCommand(run);
  EXPECT_EQ(status(r.output), "built");
  EXPECT_GT(fs::last_write_time(dir / "UPD_____.rle"), built);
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

// A BSB chart whose reader fails mid-way: one line names it and the reader's code, and
// the overview of an earlier build stays as it was (a partial picture is never saved).
TEST_F(Batch, ABsbChartThatCannotBeReadLeavesTheOldOverview) {
  const fs::path sample = fs::path(OV_SAMPLES_DIR) / "bsb/SanDiego_2.KAP";
  if (!fs::exists(sample)) GTEST_SKIP() << "no sample chart at " << sample;
  {
    std::ifstream in(sample, std::ios::binary);
    std::vector<char> bytes(300000);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "cut.kap", std::ios::binary).write(bytes.data(), in.gcount());
  }
  std::ofstream(dir / "cut.rle") << "the earlier overview";
  const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " -o " + Quote(dir.path()) + " " +
                                        Quote(dir / "cut.kap"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(LinesWith(r.output, "cut.kap"), 1) << r.output;
  EXPECT_EQ(LinesWith(r.output, "Graphic file error - -5 (truncated data)"), 1) << r.output;
  std::ifstream in(dir / "cut.rle");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier overview");
}

// An 8-bit RGB picture read from a binary PPM file (empty when it is not one).
struct Ppm {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // P6, or P5 (grey) with each value taken for all three channels.
  explicit Ppm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> width >> height >> maxval) || (magic != "P6" && magic != "P5") ||
        maxval != 255)
      return;
    in.get();
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    rgb.resize(pixels * 3);
    if (magic == "P6") {
      in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    } else {
      std::vector<unsigned char> grey(pixels);
      in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(pixels));
      for (std::size_t i = 0; i < pixels; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
    }
    if (!in) rgb.clear();
  }
  // A channel of (x, y); white beyond the picture, as the reader answers there.
  int at(int x, int y, int c) const {
    if (x >= width || y >= height) return 255;
    return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c];
  }
};

// Each pixel of the overview `o` is the area average of its share of the source window
// it was shrunk from (windows of windowW x windowH, cells of cellW x cellH), within one
// level, and the mean difference is small. Along a side that is enlarged, the pixel is
// the source pixel under its centre.
void ExpectShrinkOf(const Ppm& source, const Bmp& o, int windowW, int windowH, int cellW, int cellH) {
  int worst = 0;
  double total = 0;
  for (int py = 0; py < o.height; ++py) {
    for (int px = 0; px < o.width; ++px) {
      // The source area of this overview pixel: its window, then its share of it.
      const int wx = px / cellW, wy = py / cellH;
      const double sx = double(windowW) / cellW, sy = double(windowH) / cellH;
      double x0 = wx * windowW + (px - wx * cellW) * sx, x1 = x0 + sx;
      double y0 = wy * windowH + (py - wy * cellH) * sy, y1 = y0 + sy;
      // Enlarging repeats the pixel under the destination pixel's centre.
      if (sx < 1) x1 = (x0 = std::floor(x0 + sx / 2)) + 1;
      if (sy < 1) y1 = (y0 = std::floor(y0 + sy / 2)) + 1;
      double sum[3] = {0, 0, 0}, weight = 0;
      for (int y = static_cast<int>(y0); y < y1; ++y) {
        const double wyt = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1; ++x) {
          const double w = wyt * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
          for (int c = 0; c < 3; ++c) sum[c] += w * source.at(x, y, c);
          weight += w;
        }
      }
      const auto got = o.Rgb(px, py);
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(got[c] - static_cast<int>(std::lround(sum[c] / weight)));
        worst = std::max(worst, d);
        total += d;
      }
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_LT(total / (3.0 * o.width * o.height), 0.05);
}

// The overview of a real BSB chart equals the area average of what GDAL decodes, cell by
// cell: each 2560 x 1920 window shrunk into its cell, the box cut at the chart's edge.
TEST_F(Batch, OverviewsOfRealBsbChartsMatchAShrinkOfGdalsDecoding) {
  const fs::path samples = fs::path(OV_SAMPLES_DIR) / "bsb";
  if (!fs::exists(samples)) GTEST_SKIP() << "no sample charts at " << samples;
  if (testcmd::RunCommand("command -v gdal_translate").output.empty())
    GTEST_SKIP() << "gdal_translate is not installed";
  for (const char* name : {"12205_7.KAP", "14988_2.KAP", "11370_2.KAP", "SanDiego_2.KAP", "NZ61401.KAP"}) {
    SCOPED_TRACE(name);
    const fs::path chart = samples / name, ppm = dir / "gdal.ppm", out = dir / "o.rle";
    ASSERT_EQ(Exec("gdal_translate -q -of PNM -expand rgb " + Quote(chart) + " " + Quote(ppm)).exitCode, 0);
    const testcmd::CommandResult r = Exec(std::string(OVBATCH) + " " + Quote(chart) + "," + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Ppm source(ppm);
    const Bmp o(out);
    ASSERT_GT(source.width, 0);

    // The view's scale: windows across the larger side grown to the next whole window.
    const int cells = source.width > source.height ? source.width / 640 + 1 : source.height / 480 + 1;
    const int cellW = static_cast<int>(std::nearbyint(2560.0f / cells));
    const int cellH = static_cast<int>(std::nearbyint(1920.0f / cells));
    EXPECT_EQ(o.width, static_cast<int>(std::lround(source.width / double(cells))));
    EXPECT_EQ(o.height, static_cast<int>(std::lround(source.height / double(cells))));

    ExpectShrinkOf(source, o, 2560, 1920, cellW, cellH);
    fs::remove(ppm);
  }
}

// The overviews of real DRG charts, built several at a time in either build, equal the
// area average of GDAL's decoding strip by strip: each strip of 240 rows (as wide as the
// view in ovdrg32, as the chart in ovdrg) shrunk into its band of 640 x CellHeight.
TEST_F(Batch, OverviewsOfRealDrgChartsMatchAShrinkOfGdalsDecoding) {
  const fs::path samples = fs::path(OV_SAMPLES_DIR);
  if (!fs::exists(samples / "drg")) GTEST_SKIP() << "no sample charts at " << samples;
  if (testcmd::RunCommand("command -v gdal_translate").output.empty())
    GTEST_SKIP() << "gdal_translate is not installed";
  const struct {
    const char* file;
    const char* bands;  // how GDAL gives its RGB
  } charts[] = {
      {"drg/utmsmall.tif", ""},
      {"drg/UTM2GTIF.TIF", ""},
      {"drg/Admiralty-0463-2.tif", "-expand rgb"},
      {"drg/o39075g2.tif", "-b 1 -b 2 -b 3"},
      {"generated/drg/o39075g2_drgstyle_lzw.tif", "-expand rgb"},
  };
  for (const char* build : {"ovdrg32", "ovdrg"}) {
    SCOPED_TRACE(build);
    std::string args;
    for (const auto& c : charts)
      args += " " + Quote(samples / c.file) + "," + Quote(dir / (fs::path(c.file).stem().string() + ".bmp"));
    const testcmd::CommandResult r =
        Exec(std::string(OVBATCH) + " -j 3 --drg-build " + build + args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The one chart without georeferencing is built with a warning.
    EXPECT_EQ(LinesWith(r.output, "warning: "), 1) << r.output;
    EXPECT_EQ(LinesWith(r.output, "o39075g2.tif: no usable georeferencing"), 1) << r.output;

    for (const auto& c : charts) {
      SCOPED_TRACE(c.file);
      const fs::path ppm = dir / "gdal.pnm";
      ASSERT_EQ(Exec(std::string("gdal_translate -q -of PNM ") + c.bands + " " +
                     Quote(samples / c.file) + " " + Quote(ppm)).exitCode, 0);
      const Ppm source(ppm);
      const Bmp o(dir / (fs::path(c.file).stem().string() + ".bmp"));
      ASSERT_GT(source.width, 0);
      // The view: the larger side grown to the next whole window, rows of 480 counted.
      const int viewHeight = source.width > source.height
                                 ? (source.width / 640 + 1) * 480
                                 : (source.height / 480 + 1) * 480;
      const int viewRows = viewHeight / 480;
      const int viewWidth = viewRows * 640;
      const int cellH = static_cast<int>(std::nearbyint(240.0f / viewRows));
      const bool wide = std::string(build) == "ovdrg";
      EXPECT_EQ(o.width, wide ? 640 : static_cast<int>(std::lround(source.width / double(viewRows))));
      EXPECT_EQ(o.height, static_cast<int>(std::lround(source.height / double(viewRows))));
      ExpectShrinkOf(source, o, wide ? source.width : viewWidth, 240, 640, cellH);
      fs::remove(ppm);
    }
  }
}

}  // namespace
