// SPDX-License-Identifier: MIT
// The BSB chart's header step (the size group of its text header) and its run of
// 2560 x 1920 windows.
#include <gtest/gtest.h>

#include "bsb_variant.h"
#include "fixtures.h"
#include "startup.h"

namespace {

using namespace ovtest;
using Status = ov::BsbSize::Status;

// Each case runs ScanBsbSize over header text alone. In a NOS group two values come before the
// size, so RA=0,0,9112,11468 gives 9112 x 11468.
TEST(BsbSize, TheSizeGroupOfEitherForm) {
  const struct {
    const char* name;
    std::string text;
    Status status;
    // Expected width and height: zero in every case that is not Found, and also when RA= holds no
    // number.
    double width, height;
  } cases[] = {
      {"kap form", "VER/3.0\r\nBSB/NA=HARBOUR,NU=123,RA=9112,11468,DU=254\r\n", Status::Found, 9112, 11468},
      {"nos form", "NOS/NA=HARBOUR,RA=0,0,9112,11468,DA=1,DU=254\r\n", Status::Found, 9112, 11468},
      {"markers in any case", "nos/na=x,ra=1,2,300,400\r\n", Status::Found, 300, 400},
      {"a NOS field after RA= has no effect", "BSB/NA=X,RA=9112,11468\r\nNOS/NA=X\r\n", Status::Found, 9112, 11468},
      {"RA= on a continuation line of its own", "BSB/NA=A,NU=1\r\n    RA=9513,7841,DU=254\r\n",
       Status::Found, 9513, 7841},
      {"height on the next line", "BSB/NA=X,RA=640\n480,DU=1\n", Status::Found, 640, 480},
      {"blanks around fields", "BSB/NA=A,   RA=  12  ,  34  \r\n", Status::Found, 12, 34},
      {"a quoted field hides its commas", "CED/SE=\"RA=1,2\",x\r\nBSB/NA=X,RA=5,6\r\n", Status::Found, 5, 6},
      {"leading number only", "BSB/NA=X,RA=100.5px,2e3\r\n", Status::Found, 100.5, 2000},
      {"no number", "BSB/NA=X,RA=,x\r\n", Status::Found, 0, 0},
      {"Ctrl-Z ends the text", std::string("VER/3\r\n\x1A\0\x04,RA=5,6", 17), Status::NoSize, 0, 0},
      {"a NUL field ends the scan", std::string("VER/3\r\n\0\r\nBSB/NA=X,RA=5,6\r\n", 27), Status::NoSize, 0, 0},
      {"no size group", "VER/3.0\r\nBSB/NA=A\r\n", Status::NoSize, 0, 0},
      {"the text ends inside the group", "BSB/NA=X,RA=9112", Status::Truncated, 0, 0},
      {"the NOS group ends early", "NOS/NA=A,RA=0,0,9112\r\n", Status::Truncated, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is scanned as a string, with no file and no generator, so only the parser's rules
    // are checked here.
    const ov::BsbSize size = ov::ScanBsbSize(c.text);
    EXPECT_EQ(size.status, c.status);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// A reader that serves every window and records where it was asked for.
struct FakeKap {
  // Every (x, y) origin passed to Read, in call order. It is static so the plain function pointer
  // handed to BsbVariant can reach it, and Reset clears it before each test.
  static inline std::vector<std::pair<int, int>> asked;
  // Compared with asked.size() after the push, so it counts from 1: failAt = 5 makes the fifth
  // call return failWith. The value -1 never matches.
  static inline std::int32_t failAt = -1;  // the number of the call that fails
  static inline std::int32_t failWith = 0;
  static void Reset() {
    asked.clear();
    failAt = -1;
    failWith = 0;
  }
  // Unless the failing call is reached, it returns whatever gdi::AddBitmap gives for a new bitmap
  // of the asked size.
  static std::int32_t Read(const char*, std::intptr_t, std::intptr_t, std::int16_t x, std::int16_t y,
                           std::int16_t w, std::int16_t h, std::int32_t) {
    asked.emplace_back(x, y);
    if (static_cast<int>(asked.size()) == failAt) return failWith;
    auto b = gdi::NewBitmap(w, h, gdi::Format::Indexed8, 1);
    // The green channel encodes the window's column by integer division: x = 0 gives 0 and x =
    // 2560 gives 30. The tall-chart test reads this back from the second cell.
    b->palette[1] = gdi::MakePixel(10, static_cast<std::uint8_t>(x / 2560 * 30), 90);
    return gdi::AddBitmap(std::move(b));
  }
};

class BsbRun : public ::testing::Test {
 protected:
  void SetUp() override { FakeKap::Reset(); }
  // The header is followed by Ctrl-Z, NUL and 0x04, the sequence that ends the text scan, and then
  // by bytes the scan must never reach.
  void Chart(const std::string& header) {
    std::ofstream(dir / "chart.kap", std::ios::binary) << header << '\x1A' << '\0' << '\x04'
                                                       << "raster bytes";
  }
  // AimRun points g at the chart and the output file before each run. createView is passed through
  // unchanged.
  ov::RunResult Generate(bool createView = true) {
    AimRun(g, dir.path(), dir / "chart.kap", dir / "out.rle", createView);
    return ov::GenerateOverview(g, host, variant);
  }
  TempDir dir;
  ov::Generator g;
  FakeHost host;
  // The variant reads windows through the fake, so no raster is ever decoded.
  ov::BsbVariant variant{&FakeKap::Read};
};

TEST_F(BsbRun, ATallChartFollowsTheWorkedExample) {
  Chart("BSB/NA=X,RA=9112,11468,DU=254\r\n");
  EXPECT_TRUE(Generate().ok());
  EXPECT_EQ(g.ChartWidth, 9112);
  EXPECT_EQ(g.ChartHeight, 11468);
  // The taller side counts: 11468 / 480 = 23, plus one gives 24 units of 640 x 480, so the view is
  // 15360 x 11520.
  EXPECT_EQ(g.ViewWidth, 15360);
  EXPECT_EQ(g.ViewHeight, 11520);
  const ov::CellLayout cells = ov::ComputeCellLayout(g, 2560, 1920);
  EXPECT_EQ(cells.ViewColumns, 24);
  // 2560 / 24 = 106.67, rounded to 107; 1920 / 24 = 80.
  EXPECT_EQ(cells.CellWidth, 107);
  EXPECT_EQ(cells.CellHeight, 80);
  // 379.67 x 477.83 pixels, rounded by the platform.
  EXPECT_EQ(host.overview.Width(), 380);
  EXPECT_EQ(host.overview.Height(), 478);
  // x = 0, 2560, ..., 15360 and y = 0, 1920, ..., 11520: 7 x 7 windows, all of them
  // asked for, the chart file untouched.
  ASSERT_EQ(FakeKap::asked.size(), 49u);
  EXPECT_EQ(FakeKap::asked.back(), std::make_pair(15360, 11520));
  EXPECT_EQ(g.ChartFile, (dir / "chart.kap").string());
  EXPECT_EQ(host.caption.rfind("ZARN chart view of " + (dir / "chart.kap").string(), 0), 0u);
  // The window at x = 2560 lands in the second cell.
  EXPECT_EQ(host.overview.Image()->at(107 + 50, 40), gdi::MakePixel(10, 30, 90));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "'All Chart View' of " + (dir / "chart.kap").string() + " created");
  // No window bitmap is still counted once the run has ended.
  EXPECT_EQ(gdi::GetStats().windowBitmaps, 0);
}

// A chart wider than high and nearly square: the loops reach its last row, 8899, which
// the view (7200 high) would leave out.
TEST_F(BsbRun, ReachesTheLastRowOfANearlySquareChart) {
  // The wider side counts here: 9000 / 640 = 14, plus one gives 15 units, so the view is 9600 x
  // 7200.
  Chart("BSB/NA=X,RA=9000,8900\r\n");
  Generate();
  EXPECT_EQ(g.ViewWidth, 9600);
  EXPECT_EQ(g.ViewHeight, 7200);
  // 7680 is the last multiple of 1920 below 8900. The window starting there covers row 8899, even
  // though it lies past the view's height.
  EXPECT_EQ(FakeKap::asked.back(), std::make_pair(7680, 7680));
  EXPECT_EQ(host.caption.substr(host.caption.size() - 7), "(100 %)");
}

TEST_F(BsbRun, ANegativeReadEndsTheRunAndSavesWhatWasDrawn) {
  Chart("BSB/NA=X,RA=6000,5000\r\n");
  // The fifth call returns -4, and the run must stop right after it.
  FakeKap::failAt = 5;
  FakeKap::failWith = -4;
  const ov::RunResult r = Generate();
  EXPECT_TRUE(r.readFailed);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(FakeKap::asked.size(), 5u);  // no window after it
  // The error message comes first, then the usual "created" message, because the part already
  // drawn is still saved.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, "Graphic file error - -4");
  EXPECT_EQ(host.messages[0].icon, ov::MessageIcon::None);
  EXPECT_EQ(host.messages[0].buttons, ov::MessageButtons::Ok);
  EXPECT_EQ(host.messages[1].text.find("'All Chart View' of "), 0u);
  EXPECT_TRUE(fs::exists(dir / "out.rle"));
  // Running drops back to 0 even when the run ends on a failure.
  EXPECT_EQ(g.Running, 0);
  EXPECT_EQ(g.Failure, "Graphic file error - -4");
}

TEST_F(BsbRun, AZeroReadIsSkipped) {
  Chart("BSB/NA=X,RA=6000,5000\r\n");
  // Only the first call returns 0, so only the window at (0, 0) leaves its cell white; 6000 / 640
  // = 9, plus one gives 10 units.
  FakeKap::failAt = 1;
  FakeKap::failWith = 0;
  const ov::RunResult r = Generate();
  EXPECT_TRUE(r.ok());
  EXPECT_GT(FakeKap::asked.size(), 5u);
  // Cells of 256 x 192 (a view of 10 windows across): the first stays blank.
  EXPECT_EQ(host.overview.Image()->at(20, 20), gdi::White);
  EXPECT_NE(host.overview.Image()->at(256 + 20, 20), gdi::White);
}

TEST_F(BsbRun, HeadersThatGiveNoUsableSizeStopBeforeTheRun) {
  const struct {
    const char* name;
    std::string header;  // empty: no file at all
    bool message;
    const char* saying;
  } cases[] = {
      {"no file", "", true, " not found or Drive not ready"},
      {"no size group", "VER/3.0\r\nBSB/NA=X\r\n", true, "gives no chart size (RA=)"},
      {"past the 16-bit view", "BSB/NA=X,RA=32640,100\r\n", false, "does not fit"},
      {"a tall one past it", "BSB/NA=X,RA=100,24480\r\n", false, "does not fit"},
      {"the group cut short", "BSB/NA=X,RA=9112", false, "ends inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "chart.kap");
    if (!c.header.empty()) Chart(c.header);
    FakeHost fresh;
    g.ChartWidth = 1234;  // an earlier chart's size is never used
    g.FollowProcessDirectory = false;
    g.CurrentDir = dir.path().string();
    g.ChartFile = (dir / "chart.kap").string();
    // The generator is set up by hand here rather than through AimRun, so the earlier chart's size
    // stays in g.
    const ov::RunResult r = ov::GenerateOverview(g, fresh, variant);
    EXPECT_EQ(r.outcome, ov::RunOutcome::HeaderFailed);
    EXPECT_EQ(fresh.messages.size(), c.message ? 1u : 0u);
    EXPECT_NE(g.Failure.find(c.saying), std::string::npos) << g.Failure;
    if (c.message) {
      EXPECT_NE(fresh.messages[0].text.find(c.saying), std::string::npos);
    }
    EXPECT_TRUE(FakeKap::asked.empty());
  }
  // A width that is an exact multiple still gains a whole window.
  Chart("BSB/NA=X,RA=12800,5000\r\n");
  FakeHost fresh;
  // 12800 / 640 = 20 exactly, yet one unit is still added: 21 x 640 = 13440.
  ov::GenerateOverview(g, fresh, variant);
  EXPECT_EQ(g.ViewWidth, 13440);
}

// A relative chart path is resolved against StartDir, not CurrentDir. A "chart,output" pair sets
// the output and is not a single chart; an empty line does not run.
TEST(BsbStartup, ACommandLineEndingInKapOrNosIsOneChartShownWithoutSaving) {
  const struct {
    const char* cmd;
    bool run, single;
    const char* chart;
    const char* output;
  } cases[] = {
      {"/c/bsb/HARBOUR.kap", true, true, "/c/bsb/HARBOUR.kap", ""},
      {"/c/bsb/HARBOUR.KaP", true, true, "/c/bsb/HARBOUR.KaP", ""},
      {"bsb/OLD.NOS", true, true, "/start/bsb/OLD.NOS", ""},
      {"/c/bsb/HARBOUR.kap,/c/oview/HARBOUR.rle", true, false, "/c/bsb/HARBOUR.kap",
       "/c/oview/HARBOUR.rle"},
      {"", false, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ov::Generator g;
    g.FollowProcessDirectory = false;
    g.StartDir = "/start";
    g.CurrentDir = "/oview";
    g.CreateView = true;
    const ov::CommandLineStart start = ov::TakeCommandLine(g, ov::Program::Bsb32, c.cmd);
    EXPECT_EQ(start.run, c.run);
    EXPECT_EQ(start.singleChart, c.single);
    // Single-chart mode clears CreateView, which each case first sets to true.
    EXPECT_EQ(g.CreateView, !c.single);
    EXPECT_EQ(g.ChartFile, c.chart);
    EXPECT_EQ(g.OutputFile, c.output);
    if (c.run) {
      EXPECT_EQ(start.label, c.cmd);
    }
  }
}

TEST(BsbStartup, TheOverviewDirectoryIsTheCurrentOneAndTheDialogsStart) {
  TempDir dir;
  fs::create_directories(dir / "oview");
  // setenv changes WINDIR for the whole test process, so the old value is saved and restored at
  // the end.
  const char* old = std::getenv("WINDIR");
  const std::string saved = old ? old : "";
  ::setenv("WINDIR", dir.path().c_str(), 1);
  // PrepareProcess takes its overview directory from the ChartPath entry of this ini file, found
  // under the WINDIR set above.
  std::ofstream(dir / "Helmark.ini") << "[Paths]\nChartPath=" << (dir / "oview").string() << "\n";
  ov::Generator g;
  g.FollowProcessDirectory = false;
  ov::PrepareProcess(g, ov::Program::Bsb32);
  // Compared canonically, because CurrentDir may hold the resolved form of the temporary path.
  EXPECT_EQ(fs::path(g.CurrentDir), fs::canonical(dir / "oview"));
  EXPECT_EQ(g.DialogDir, (dir / "oview").string());
  EXPECT_EQ(g.ProgPath, "zzz");
  if (saved.empty()) ::unsetenv("WINDIR");
  else ::setenv("WINDIR", saved.c_str(), 1);
}

}  // namespace
