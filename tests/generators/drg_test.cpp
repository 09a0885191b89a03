// SPDX-License-Identifier: MIT
// The DRG chart's header step (sizes and title from the DRG record), its cells and
// picture in both builds, and its run of 240-row strips.
#include <gtest/gtest.h>

#include "drg_variant.h"
#include "fake_drg.h"
#include "fixtures.h"
#include "startup.h"

namespace {

using namespace ovtest;
using ov::DrgBuild;

TEST(DrgView, TheLargerSideGrowsAndTheOtherFollows) {
  const struct {
    std::int32_t width, height;
    std::int16_t viewWidth, viewHeight, viewRows, cellHeight;
  } cases[] = {
      {5500, 6700, 8960, 6720, 14, 17}, {7000, 5000, 7040, 5280, 11, 22},
      {6400, 4800, 7040, 5280, 11, 22}, {4800, 4800, 7040, 5280, 11, 22},
      {640, 480, 1280, 960, 2, 120},    {0, 0, 640, 480, 1, 240},
      {6500, 6400, 7040, 5280, 11, 22},
      // Rounded band heights: 240 / 13 = 18.46, 240 / 9 = 26.67, 240 / 32 = 7.5 (to even).
      {8000, 6000, 8320, 6240, 13, 18}, {5600, 4000, 5760, 4320, 9, 27},
      {20000, 15000, 20480, 15360, 32, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const ov::DrgView v = ov::ComputeDrgView(c.width, c.height, {});
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.ChartWidth, c.width);
    EXPECT_EQ(v.ChartHeight, c.height);
    EXPECT_EQ(v.ViewWidth, c.viewWidth);
    EXPECT_EQ(v.ViewHeight, c.viewHeight);
    ov::Generator g;
    g.ViewWidth = v.ViewWidth;
    g.ViewHeight = v.ViewHeight;
    const ov::CellLayout cells = ov::DrgVariant(DrgBuild::Drg32).Cells(g);
    EXPECT_EQ(cells.ViewRows, c.viewRows);
    EXPECT_EQ(cells.CellHeight, c.cellHeight);
    EXPECT_EQ(cells.CellWidth, 640);
  }
}

TEST(DrgView, SizesTheSixteenBitViewCannotHoldFail) {
  const struct {
    std::int32_t width, height;
    bool ok;
  } cases[] = {
      {32639, 100, true},   {32640, 100, false},  // wider than high: the enlarged width
      {100, 24479, true},   {100, 24480, false},  // otherwise: the derived width
      {24480, 24480, false}, {40000, 100, false}, {100, 40000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(ov::ComputeDrgView(c.width, c.height, {}).ok, c.ok);
  }
  // A size that does not narrow to 16 bits leaves its side of the view as it was.
  const ov::DrgView v = ov::ComputeDrgView(40000, 100, {0, 0, 777, 0, true});
  EXPECT_EQ(v.ChartWidth, 777);
}

class DrgRun : public ::testing::TestWithParam<DrgBuild> {
 protected:
  ov::RunResult Generate(bool choose = true) {
    AimRun(g, dir.path(), dir / "o39075g2.tif", dir / "out.rle");
    if (choose) {
      EXPECT_TRUE(variant.ChartChosen(g, host));
    }
    return ov::GenerateOverview(g, host, variant);
  }
  TempDir dir;
  ov::Generator g;
  FakeHost host;
  ov::DrgVariant variant{GetParam(), &FakeDrg::Read, &FakeDrg::Info};
};

// 5500 x 6700: view 8960 x 6720, 14 rows to the view, bands 17 pixels high.
TEST_P(DrgRun, TheWorkedExample) {
  FakeDrg::Reset(5500, 6700);
  const bool wide = GetParam() == DrgBuild::Drg;
  ASSERT_TRUE(Generate().ok());
  ASSERT_EQ(FakeDrg::asked.size(), 29u);
  for (std::size_t k = 0; k < FakeDrg::asked.size(); ++k) {
    EXPECT_EQ(FakeDrg::asked[k].first, static_cast<int>(k) * 240);
    EXPECT_EQ(FakeDrg::asked[k].second, wide ? 5500 : 8960);
  }
  // ovdrg: 640 x 478.57; ovdrg32: 392.86 x 478.57.
  EXPECT_EQ(host.overview.Width(), wide ? 640 : 393);
  EXPECT_EQ(host.overview.Height(), 479);
  // Strip k fills the band from 17 k; the last band ends in the box's last row.
  const auto image = host.overview.Image();
  for (int k : {0, 1, 13, 27}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(image->at(200, 17 * k), gdi::MakePixel(static_cast<std::uint8_t>(k), 100, 50));
    EXPECT_EQ(image->at(200, 17 * k + 16), gdi::MakePixel(static_cast<std::uint8_t>(k), 100, 50));
  }
  // ovdrg32's strips reach past the chart and are cut off by the box; ovdrg's fill it.
  EXPECT_EQ(image->at(wide ? 639 : 392, 0), gdi::MakePixel(0, 100, 50));
  EXPECT_EQ(host.caption, "ZARN chart view of WOODBURY NJ          (100 %)");
  EXPECT_EQ(host.progress, 100.0f);
  EXPECT_EQ(gdi::GetStats().windowBitmaps, 0);
  EXPECT_EQ(FakeDrg::infoCalls, 1);
}

// 6500 x 6400: the view (5280 high) would stop at row 5519; the strips reach row 6399,
// and 100 % shows only with the last one.
TEST_P(DrgRun, ANearlySquareChartIsReadToItsLastRow) {
  FakeDrg::Reset(6500, 6400);
  std::vector<float> shown;
  host.onYield = [&] { shown.push_back(host.progress); };
  ASSERT_TRUE(Generate().ok());
  ASSERT_FALSE(FakeDrg::asked.empty());
  EXPECT_EQ(FakeDrg::asked.back().first, 6240);
  EXPECT_EQ(FakeDrg::asked.size(), 27u);
  for (float p : shown) EXPECT_LT(p, 100.0f);
  EXPECT_EQ(host.progress, 100.0f);
  // 27 bands of 22 pixels fill the box, 581.82 pixels high.
  EXPECT_EQ(host.overview.Height(), 582);
  EXPECT_EQ(host.overview.Image()->at(100, 26 * 22), gdi::MakePixel(26, 100, 50));
}

TEST_P(DrgRun, AStripThatIsNotDeliveredLeavesItsBandWhite) {
  FakeDrg::Reset(5500, 6700);
  FakeDrg::failAt = 3;  // y = 480
  ASSERT_TRUE(Generate().ok());
  EXPECT_EQ(FakeDrg::asked.size(), 29u);
  EXPECT_EQ(host.overview.Image()->at(100, 2 * 17 + 5), gdi::White);
  EXPECT_EQ(host.overview.Image()->at(100, 3 * 17 + 5), gdi::MakePixel(3, 100, 50));
  ASSERT_EQ(host.messages.size(), 1u);  // only "created"
}

TEST_P(DrgRun, AChartTheLibraryCannotReadIsReportedAndNotRun) {
  FakeDrg::Reset(0, 0);
  FakeDrg::record.Status = -1;
  FakeDrg::infoResult = ZR_EOPEN;
  const ov::RunResult result = Generate();
  EXPECT_EQ(result.outcome, ov::RunOutcome::HeaderFailed);
  EXPECT_TRUE(FakeDrg::asked.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            (dir / "o39075g2.tif").string() + " cannot be read as a DRG chart: No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "out.rle"));

  // A file that is there but is no TIFF says so.
  std::ofstream(dir / "o39075g2.tif") << "text";
  FakeDrg::infoResult = ZR_EFORMAT;
  host.messages.clear();
  Generate();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            (dir / "o39075g2.tif").string() + " cannot be read as a DRG chart: not a TIFF file");
}

TEST_P(DrgRun, AChartTooLargeForTheViewIsReportedAndNotRun) {
  FakeDrg::Reset(32640, 100);
  EXPECT_EQ(Generate().outcome, ov::RunOutcome::HeaderFailed);
  EXPECT_TRUE(FakeDrg::asked.empty());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("a chart of 32640 x 100 pixels is too large"), std::string::npos);
  // The caption has its title all the same.
  EXPECT_EQ(host.caption, "ZARN chart view of WOODBURY NJ         ");
}

// A TIFF without georeferencing still has a size and a title to build from.
TEST_P(DrgRun, ARecordWithoutGeoreferencingIsBuilt) {
  FakeDrg::Reset(640, 480, "USGS GeoTIFF DRG 1:2");
  FakeDrg::record.Status = -2;
  ASSERT_TRUE(Generate().ok());
  EXPECT_EQ(FakeDrg::asked.size(), 5u);  // rows 0 to 960, the view 960 high
  EXPECT_EQ(host.caption, "ZARN chart view of USGS GeoTIFF DRG 1:2 (100 %)");
}

// Start before any chart was chosen runs on the all-zero record: view 640 x 480 and
// three strips, at rows 0, 240 and 480.
TEST_P(DrgRun, TheAllZeroRecordAsksForThreeStrips) {
  FakeDrg::Reset(0, 0);
  Generate(/*choose=*/false);
  ASSERT_EQ(FakeDrg::asked.size(), 3u);
  EXPECT_EQ(FakeDrg::asked[2].first, 480);
  EXPECT_EQ(g.ViewWidth, 640);
  EXPECT_EQ(g.ViewHeight, 480);
  EXPECT_EQ(FakeDrg::infoCalls, 0);
  EXPECT_EQ(gdi::GetStats().windowBitmaps, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, DrgRun, ::testing::Values(DrgBuild::Drg, DrgBuild::Drg32),
                         [](const auto& info) {
                           return std::string(info.param == DrgBuild::Drg ? "ovdrg" : "ovdrg32");
                         });

TEST(DrgStartup, EachBuildTakesItsCommandLine) {
  const struct {
    ov::Program program;
    const char* cmd;
    bool run, single;
    const char* chart;
    const char* output;
  } cases[] = {
      {ov::Program::Drg, "", false, true, "", ""},
      {ov::Program::Drg32, "", false, false, "", ""},
      {ov::Program::Drg, "/c/O37122A1.TIF,/o/O37122A1.RLE", true, false, "/c/O37122A1.TIF", "/o/O37122A1.RLE"},
      {ov::Program::Drg32, "/c/O37122A1.TIF,/o/O37122A1.RLE", true, false, "/c/O37122A1.TIF", "/o/O37122A1.RLE"},
      {ov::Program::Drg, "/c/chart.hdr", true, true, "/c/chart.hdr", ""},
      // A chart alone: ovdrg shows it without saving, ovdrg32 saves it beside the others.
      {ov::Program::Drg, "/c/O37122A1.tif", true, true, "/c/O37122A1.tif", ""},
      {ov::Program::Drg32, "/c/O37122A1.tiff", true, false, "/c/O37122A1.tiff", "/oview/O37122A1.rle"},
      {ov::Program::Drg32, "/c/chart.hdr", true, false, "", "/work/c/chart.hdr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ov::Generator g;
    g.FollowProcessDirectory = false;
    g.CurrentDir = g.StartDir = "/work";
    g.ChartPath = "/oview";
    g.CreateView = true;
    const ov::CommandLineStart start = ov::TakeCommandLine(g, c.program, c.cmd);
    EXPECT_EQ(start.run, c.run);
    EXPECT_EQ(start.singleChart, c.single);
    EXPECT_EQ(g.CreateView, !c.single);
    EXPECT_EQ(g.ChartFile, c.chart);
    EXPECT_EQ(g.OutputFile, c.output);
  }
}

// ovdrg moves into a directory named like the chart, where there is one.
TEST(DrgStartup, OvdrgEntersTheChartsDirectory) {
  TempDir dir;
  fs::create_directories(dir / "DRG/O37122A1");
  ov::Generator g;
  g.FollowProcessDirectory = false;
  g.CurrentDir = g.StartDir = dir.path().string();
  const std::string chart = (dir / "DRG/O37122A1.TIF").string();
  ov::TakeCommandLine(g, ov::Program::Drg, chart + ",/o/x.rle");
  EXPECT_EQ(g.CurrentDir, (dir / "DRG/O37122A1").string());
  g.CurrentDir = dir.path().string();
  ov::TakeCommandLine(g, ov::Program::Drg32, chart + ",/o/x.rle");
  EXPECT_EQ(g.CurrentDir, dir.path().string());
}

}  // namespace
