// SPDX-License-Identifier: MIT
// Runs the mkchart program and checks what it leaves on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chart_renderer.h"
#include "palette.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using toolstest::TempDir;

constexpr int kTileW = 640, kTileH = 480;

// Each argument is shell-quoted, and stderr is folded into stdout, so the tests can search one
// string for error messages.
toolstest::CommandResult mkchart(const std::vector<std::string>& args) {
  std::string command = toolstest::ShellQuote(MKCHART_EXE);
  for (const std::string& a : args) command += " " + toolstest::ShellQuote(a);
  return toolstest::RunCommand(command + " 2>&1");
}

// Builds a tile's file name from the chart name, a dot, a column letter and a two-digit row
// counted from one, so column 2, row 9 gives n = 10 and "C10". Letters only reach 'Z' for columns
// below 26, and two digits only hold rows up to 99.
std::string tileName(const std::string& chart, int col, int row) {
  const int n = row + 1;
  return chart + "." + static_cast<char>('A' + col) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

// Returns a set, so comparing it with a directory listing ignores file order.
std::set<std::string> expectedTiles(const std::string& chart, int cols, int rows) {
  std::set<std::string> names;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) names.insert(tileName(chart, c, r));
  return names;
}

// storedName is the name as the test expects it on disk, padded with underscores to eight
// characters. lastTile is the expected three-character suffix of the bottom-right tile.
struct LayoutCase {
  const char* name;
  int cols, rows;
  const char* storedName;
  const char* lastTile;
};

// Lets gtest print a case as name and size in failure messages instead of raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name << " " << c.cols << "x" << c.rows;
}

class MkchartLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MkchartLayout, HeaderNamesTheChartAndItsLastTile) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  // The "charts" subdirectory does not exist beforehand, so mkchart must create it.
  const auto out = dir / "charts";
  const auto run = mkchart({"--name", c.name, "--cols", std::to_string(c.cols), "--rows", std::to_string(c.rows), out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(c.storedName), std::string::npos) << "padded name not printed: " << run.output;

  // The output directory must hold exactly the header directory and the tile directory, with no
  // staging files left behind.
  EXPECT_EQ(toolstest::listDir(out), (std::set<std::string>{"charthdr", c.storedName})) << "leftovers beside the chart";
  EXPECT_EQ(toolstest::listDir(out / "charthdr"), std::set<std::string>{std::string(c.storedName) + ".HDR"});
  const std::vector<std::uint8_t> header = toolstest::readFile(out / "charthdr" / (std::string(c.storedName) + ".HDR"));
  // The header is 256 bytes long. Bytes 94 to 101 hold the padded name and bytes 135 to 137 hold
  // the last tile, for example "AB" at 3x2 gives "AB______" and "C02".
  ASSERT_EQ(header.size(), 256u);
  EXPECT_EQ(std::string(header.begin() + 94, header.begin() + 102), c.storedName);
  EXPECT_EQ(std::string(header.begin() + 135, header.begin() + 138), c.lastTile);
  EXPECT_EQ(toolstest::listDir(out / c.storedName), expectedTiles(c.storedName, c.cols, c.rows));
}

// Test names come from lastTile, which is distinct in every case (C02, A01, B10, Z01) and uses
// only characters gtest accepts in names.
INSTANTIATE_TEST_SUITE_P(Cases, MkchartLayout,
                         ::testing::Values(LayoutCase{"AB", 3, 2, "AB______", "C02"},
                                           LayoutCase{"ABCDEFGH", 1, 1, "ABCDEFGH", "A01"},
                                           LayoutCase{"x-y_9", 2, 10, "x-y_9___", "B10"},
                                           LayoutCase{"Z", 26, 1, "Z_______", "Z01"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.lastTile); });

// One small chart, decoded once for the checks below.
class MkchartTiles : public ::testing::Test {
 protected:
  static constexpr int kCols = 3, kRows = 2;

  // Runs mkchart once for the whole fixture. dir_ lives on the heap so the chart outlives each
  // single test, and it is removed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto run = mkchart({"--name", "TILES", "--cols", "3", "--rows", "2", "--seed", "11", dir_->path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The chart was made as "TILES" but is stored padded as "TILES___", so paths use the padded
  // form.
  static fs::path tile(int col, int row) { return dir_->path() / "TILES___" / tileName("TILES___", col, row); }

  static TempDir* dir_;
};
TempDir* MkchartTiles::dir_ = nullptr;

TEST_F(MkchartTiles, EveryTileIsA640x480PaletteRlePcx) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      SCOPED_TRACE(tile(c, r).string());
      const std::vector<std::uint8_t> file = toolstest::readFile(tile(c, r));
      // A 256-colour PCX has a 128-byte header and ends with a 0x0C marker plus 768 palette bytes,
      // so any real pixel data makes the file larger than 897 bytes.
      ASSERT_GT(file.size(), 128u + 769u);
      // These are the standard PCX header fields: manufacturer 0x0A, version 5, RLE encoding, and
      // 8 bits per pixel. Xmax and Ymax are little-endian at offsets 8 and 10, there is one plane
      // at 65, and bytes per line are at 66.
      EXPECT_EQ(file[0], 0x0A);
      EXPECT_EQ(file[1], 5);
      EXPECT_EQ(file[2], 1);
      EXPECT_EQ(file[3], 8);
      EXPECT_EQ(file[8] | file[9] << 8, kTileW - 1);
      EXPECT_EQ(file[10] | file[11] << 8, kTileH - 1);
      EXPECT_EQ(file[65], 1);
      EXPECT_EQ(file[66] | file[67] << 8, kTileW);
      EXPECT_EQ(file[file.size() - 769], 0x0C);
      // Uncompressed, the tile would take 307200 bytes, so the file must come in under half of
      // that.
      EXPECT_LT(file.size(), std::size_t{kTileW} * kTileH / 2) << "RLE hardly compressed the tile";
      if (toolstest::haveImageMagick()) {
        // The search for a space starts at index 12, which is past "PCX 640x480 ", so the
        // substring keeps "PCX 640x480 PseudoClass" and drops the resolution that follows.
        const auto id = toolstest::RunCommand("identify -format '%m %wx%h %r' " + toolstest::ShellQuote("pcx:" + tile(c, r).string()));
        EXPECT_EQ(id.output.substr(0, id.output.find(' ', 12)), "PCX 640x480 PseudoClass");
      }
    }
  }
}

// The files hold exactly what the renderer draws for that name, seed and size.
TEST_F(MkchartTiles, TilesDecodeToTheRenderedChart) {
  if (!toolstest::haveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // Uses the same layout, seed and padded name as the suite's mkchart run, so renderTile must
  // reproduce each file.
  const mkchart::ChartRenderer renderer(mkchart::ChartLayout{kCols, kRows}, 11, "TILES___");
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      SCOPED_TRACE(tile(c, r).string());
      const std::vector<std::uint8_t> rgb = toolstest::decodeRgb(tile(c, r));
      ASSERT_EQ(rgb.size(), std::size_t{kTileW} * kTileH * 3);
      const mkchart::Canvas drawn = renderer.renderTile(c, r);
      // Pixels are row-major, so index i sits at x = i % 640, y = i / 640. FAIL stops at the first
      // mismatch instead of reporting thousands.
      for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
        const pcx::Rgb want = mkchart::kPalette[drawn.pixels[i]];
        if (rgb[3 * i] != want.r || rgb[3 * i + 1] != want.g || rgb[3 * i + 2] != want.b)
          FAIL() << "pixel (" << i % kTileW << ", " << i / kTileW << ") differs";
      }
    }
}

TEST(Mkchart, SameSeedSameChartOtherSeedOtherChart) {
  TempDir dir;
  const auto make = [&](const std::string& sub, const std::string& seed) {
    // No --name is given, so the files are looked up under the default stored name SAMPLE01.
    const auto run = mkchart({"--cols", "2", "--rows", "2", "--seed", seed, (dir / sub).string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
  };
  make("a", "42");
  make("b", "42");
  make("c", "43");
  bool anyDifferent = false;
  for (const std::string& name : expectedTiles("SAMPLE01", 2, 2)) {
    SCOPED_TRACE(name);
    const auto a = toolstest::readFile(dir / "a/SAMPLE01" / name);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, toolstest::readFile(dir / "b/SAMPLE01" / name));
    // Runs a and b must match byte for byte. Run c only has to differ in at least one tile, since
    // some tiles may come out the same under both seeds.
    anyDifferent = anyDifferent || a != toolstest::readFile(dir / "c/SAMPLE01" / name);
  }
  EXPECT_TRUE(anyDifferent) << "the seed changes nothing";
  EXPECT_EQ(toolstest::readFile(dir / "a/charthdr/SAMPLE01.HDR"), toolstest::readFile(dir / "b/charthdr/SAMPLE01.HDR"));
}

TEST(Mkchart, RejectsBadArgumentsBeforeWritingAnything) {
  const std::vector<std::vector<std::string>> cases{
      {"--cols", "0"},         {"--cols", "27"},       {"--rows", "0"},         {"--rows", "100"},
      {"--rows", "8x"},        {"--cols", ""},         {"--name", ""},          {"--name", "NINECHARS"},
      {"--name", "a/b"},       {"--name", "A B"},      {"--name", "charthdr"},  {"--seed", "-1"},
      {"--seed", "1e3"},       {"--bogus", "1"},       {"--cols"},              {},
      {"--width", "100"},      {"--kap", "--width", "0"},                       {"--kap", "--height", "65536"},
  };
  TempDir dir;
  const std::string out = (dir / "out").string();
  for (std::vector<std::string> args : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    // The output directory is appended except after a bare "--cols", where it would be taken as
    // the missing value. It is also not appended to the empty case, which has to fail for lack of
    // a directory.
    if (!args.empty() && args.back() != "--cols") args.push_back(out);
    const auto run = mkchart(args);
    EXPECT_NE(run.exitCode, 0);
    // An exit code of -1 from RunCommand is treated as abnormal termination, which a rejection
    // must not cause.
    EXPECT_NE(run.exitCode, -1) << "did not exit normally";
    // rfind with position 0 only matches a prefix, so every message must begin with "mkchart: ".
    EXPECT_EQ(run.output.rfind("mkchart: ", 0), 0u) << run.output;
    EXPECT_FALSE(fs::exists(out));
  }
  // Two directories are rejected. The temporary directory must stay empty, proving that neither
  // out nor out2 was created.
  const auto twoDirs = mkchart({out, out + "2"});
  EXPECT_NE(twoDirs.exitCode, 0);
  EXPECT_TRUE(toolstest::listDir(dir.path()).empty());
}

// --kap: the whole chart as one BSB file of the size asked for, drawn in bands on every
// core; GDAL reads the renderer's chart from it.
TEST(Mkchart, KapOptionWritesTheChartAsOneFile) {
  TempDir dir;
  const auto out = dir / "out";
  const auto run = mkchart({"--kap", "--width", "1000", "--height", "700", "--name", "KAPT", "--seed", "5", out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(toolstest::listDir(out), std::set<std::string>{"KAPT.KAP"}) << "leftovers beside the chart";
  const std::vector<std::uint8_t> file = toolstest::readFile(out / "KAPT.KAP");
  // The text header of the KAP file ends at the first 0x1A byte, so only that part is searched.
  const std::string text(file.begin(), std::find(file.begin(), file.end(), 0x1A));
  EXPECT_NE(text.find("BSB/NA=KAPT,NU=1,RA=1000,700,"), std::string::npos) << text;
  EXPECT_NE(text.find("RGB/14,"), std::string::npos) << "every colour of the palette";

  // The file checks above still run when GDAL is absent; only the pixel comparison is skipped.
  if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdal_translate is not installed";
  const auto ppm = dir / "chart.ppm";
  ASSERT_EQ(toolstest::RunCommand("gdal_translate -q -of PNM -expand rgb " + toolstest::ShellQuote((out / "KAPT.KAP").string()) +
                                  " " + toolstest::ShellQuote(ppm.string()) + " 2>&1").exitCode, 0);
  const std::vector<std::uint8_t> decoded = toolstest::readFile(ppm);
  // gdal_translate writes binary PPM: this exact header followed by three bytes per pixel,
  // row-major.
  const std::string head = "P6\n1000 700\n255\n";
  ASSERT_EQ(decoded.size(), head.size() + 1000u * 700u * 3u);
  ASSERT_EQ(std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const mkchart::ChartRenderer renderer(mkchart::ChartLayout{12, 8, 1000, 700}, 5, "KAPT");
  const mkchart::Canvas drawn = renderer.render(0, 0, 1000, 700);
  for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
    const pcx::Rgb want = mkchart::kPalette[drawn.pixels[i]];
    const std::uint8_t* got = &decoded[head.size() + 3 * i];
    if (got[0] != want.r || got[1] != want.g || got[2] != want.b)
      FAIL() << "pixel (" << i % 1000 << ", " << i / 1000 << ") differs";
  }
}

TEST(Mkchart, UnwritableDirectoryFailsWithTheReason) {
  TempDir dir;
  { std::ofstream(dir / "plainfile") << "x"; }
  // The first path is an existing plain file, and the second lies beneath one. Both must fail with
  // exit code 1 and name the path in the message.
  for (const fs::path& out : {dir / "plainfile", dir / "plainfile" / "sub"}) {
    SCOPED_TRACE(out.string());
    const auto run = mkchart({"--cols", "1", "--rows", "1", out.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(out.string()), std::string::npos) << run.output;
  }
  // A failed run must create nothing beside the blocking file.
  EXPECT_EQ(toolstest::listDir(dir.path()), std::set<std::string>{"plainfile"});
}

// When the tiles cannot be put in place, no tile and no header appear and the staging
// directory is gone.
TEST(Mkchart, FailureLeavesNoPartialChart) {
  TempDir dir;
  { std::ofstream(dir / "BLOCKED_") << "a file where the tile directory belongs"; }
  const auto run = mkchart({"--name", "BLOCKED", "--cols", "2", "--rows", "1", dir.path().string()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("BLOCKED_"), std::string::npos) << run.output;
  for (const std::string& name : toolstest::listDir(dir.path()))
    EXPECT_TRUE(name == "BLOCKED_" || name == "charthdr") << "left behind: " << name;
  // A charthdr directory may remain, but it must hold no header.
  if (fs::exists(dir / "charthdr")) {
    EXPECT_TRUE(toolstest::listDir(dir / "charthdr").empty());
  }
}

}  // namespace
