// SPDX-License-Identifier: MIT
// The overview run: cells, picture size, progress, Stop, the save and the batch end.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

using namespace ovtest;

// Reads a BMP file's size from its header.
std::pair<int, int> BmpSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[26] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto le32 = [&](int o) { return h[o] | h[o + 1] << 8 | h[o + 2] << 16 | h[o + 3] << 24; };
  return {le32(18), le32(22)};
}

class Run : public ::testing::Test {
 protected:
  // A chart laid out on disk (header and empty tile files, which the fake reader serves).
  void MakeChart(const std::string& last, std::set<std::string> tiles = {}) {
    if (tiles.empty()) tiles = AllTiles("ABCDEFGH", last);
    WriteHeader(dir / "charthdr/ABCDEFGH.HDR", "ABCDEFGH", last);
    for (const auto& t : tiles) Touch(dir / "ABCDEFGH" / t);
    FakeTiles::Reset(std::move(tiles));
  }
  ov::RunOutcome Generate(bool createView = true, const std::string& output = "out.rle") {
    return GenerateRun(createView, output).outcome;
  }
  ov::RunResult GenerateRun(bool createView = true, const std::string& output = "out.rle") {
    AimRun(g, dir / "charthdr", dir / "charthdr/ABCDEFGH.HDR", dir / output, createView);
    return ov::GenerateOverview(g, host, variant);
  }
  TempDir dir;
  ov::Generator g;
  FakeHost host;
  ov::TiledVariant variant{&FakeTiles::Read};
};

TEST_F(Run, MatchesTheWorkedExample) {
  MakeChart("L08");
  const gdi::Stats before = gdi::GetStats();
  gdi::ResetPeak();

  EXPECT_EQ(Generate(), ov::RunOutcome::Saved);

  const ov::CellLayout cells = ov::ComputeCellLayout(g, 640, 480);
  EXPECT_EQ(cells.ViewColumns, 13);
  EXPECT_EQ(cells.CellWidth, 49);
  EXPECT_EQ(cells.CellHeight, 37);
  EXPECT_EQ(host.overview.Width(), 591);
  EXPECT_EQ(host.overview.Height(), 295);
  // 196 windows visited; the 96 that have a tile are read and drawn, the others are
  // known missing from the directory's listing and cost no read.
  EXPECT_EQ(FakeTiles::asked.size(), 96u);
  EXPECT_EQ(FakeTiles::delivered, 96);
  EXPECT_NEAR(host.progress, 53.846f, 0.01f);
  EXPECT_EQ(host.caption, "ZARN chart view of ABCDEFGH (54 %)");
  EXPECT_EQ(host.progressWidth, 0.8 * 591);
  EXPECT_EQ(host.progressLeft, (591 - 0.8 * 591) / 2);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(g.Running, 0);
  EXPECT_EQ(host.yields, 196);

  // The last cell drawn (L08) sits at 11 x 49, 7 x 37 in its tile's colour; the cells
  // beyond the chart stay white.
  auto image = host.overview.Image();
  EXPECT_EQ(image->at(11 * 49 + 10, 7 * 37 + 10), gdi::MakePixel(220, 140, 200));
  EXPECT_EQ(image->at(590, 100), gdi::White);

  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "'All Chart View' of " + (dir / "charthdr/ABCDEFGH.HDR").string() + " created");
  EXPECT_EQ(host.messages[0].icon, ov::MessageIcon::None);
  EXPECT_EQ(BmpSize(dir / "out.rle"), std::make_pair(591, 295));

  // One window bitmap at a time, none left; the memory context is gone.
  EXPECT_EQ(FakeTiles::peakWindowBitmaps - before.windowBitmaps, 1);
  EXPECT_EQ(gdi::GetStats().windowBitmaps, before.windowBitmaps);
  EXPECT_EQ(gdi::GetStats().dcs, before.dcs);
}

TEST_F(Run, ReachesTheLastRowOfAChartThatEndsBelowTheView) {
  MakeChart("L15");
  Generate();
  EXPECT_EQ(FakeTiles::delivered, 12 * 15);
  // Row 15 is drawn at 14 x 37 inside the 554-pixel-high box.
  EXPECT_EQ(host.overview.Height(), 554);
  EXPECT_NE(host.overview.Image()->at(5, 14 * 37 + 5), gdi::White);
}

// Past the view the share of windows done is shown: 100 % with the last window and not
// before, in the panel and in the caption (whose "###" rounds 99.6 up).
TEST_F(Run, ShowsAHundredPercentOnlyOnceTheLastWindowIsDone) {
  // Every window of the loops has a tile, so each one moves the progress on.
  std::set<std::string> everything;
  for (int row = 0; row < 15; ++row)
    for (int col = 0; col < 14; ++col) everything.insert(ov::TileName("ABCDEFGH", col * 640, row * 480));
  MakeChart("L15", everything);
  std::vector<std::pair<float, std::string>> seen;
  host.onYield = [&] { seen.emplace_back(host.progress, host.caption); };
  Generate();
  ASSERT_EQ(seen.size(), 15u * 14u);
  for (std::size_t i = 1; i < seen.size(); ++i) {  // before each window, after the previous
    SCOPED_TRACE(i);
    EXPECT_LT(seen[i].first, 100.0f);
    EXPECT_EQ(seen[i].second.find("(100 %)"), std::string::npos);
    EXPECT_GE(seen[i].first, seen[i - 1].first);
  }
  EXPECT_EQ(host.progress, 100.0f);
  EXPECT_EQ(host.caption, "ZARN chart view of ABCDEFGH (100 %)");
}

TEST_F(Run, StopFinishesTheCurrentWindowAndSavesWhatIsDrawn) {
  MakeChart("D03");
  host.onYield = [&] {
    if (host.yields == 7) g.Running = 0;  // pressed while the 7th window is due
  };
  EXPECT_EQ(Generate(), ov::RunOutcome::Saved);
  // Row 1 has tiles A to D of six windows; the 7th window, A02, is still read and drawn.
  EXPECT_EQ(host.yields, 7);
  EXPECT_EQ(FakeTiles::delivered, 5);
  EXPECT_EQ(FakeTiles::asked.back(), "ABCDEFGH.A02");
  EXPECT_EQ(g.Running, 0);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_TRUE(fs::exists(dir / "out.rle"));
  EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(Run, WithoutCreateViewNothingIsSavedOrSaid) {
  MakeChart("D03");
  EXPECT_EQ(Generate(false), ov::RunOutcome::NotSaved);
  EXPECT_FALSE(fs::exists(dir / "out.rle"));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Run, AFailedSaveIsReportedAndLeavesNoFile) {
  MakeChart("D03");
  EXPECT_EQ(Generate(true, "missing/out.rle"), ov::RunOutcome::SaveFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text.find("'All Chart View' of "), 0u);
  EXPECT_EQ(host.messages[0].text.find(" created"), std::string::npos);
  EXPECT_EQ(host.messages[0].icon, ov::MessageIcon::Exclamation);
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find("out.rle"), std::string::npos) << e.path();
}

TEST_F(Run, EachRunStartsFromABlankPicture) {
  MakeChart("D03");
  Generate();
  // The same chart again, now with only its first tile: nothing of the first overview
  // shows through, in the box or in the file.
  FakeTiles::Reset({"ABCDEFGH.A01"});
  Generate();
  auto image = host.overview.Image();
  EXPECT_NE(image->at(5, 5), gdi::White);
  EXPECT_EQ(image->at(128 + 5, 5), gdi::White);  // column B, drawn by the first run only
}

TEST_F(Run, EndsTheProgramOnlyAfterACommandLineEndingInRle) {
  const struct {
    const char* cmd;
    bool ends;
  } cases[] = {{"a.hdr,b.rle", true}, {"a.hdr,b.RLE", true}, {"a.hdr,b.rLe", true},
               {"a.hdr,b.bmp", false}, {"", false}};
  MakeChart("A01");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    host.ended = false;
    g.CommandLine = c.cmd;
    FakeTiles::Reset({"ABCDEFGH.A01"});
    Generate();
    EXPECT_EQ(host.ended, c.ends);
    if (c.ends) {
      EXPECT_EQ(host.exitStatus, 0);
    }
  }
}

// A tiled variant whose reader library cannot be called.
class NoReaderVariant : public ov::TiledVariant {
 public:
  using ov::TiledVariant::TiledVariant;
  std::string ReaderProblem() override {
    return "The reader library libzarn321.so cannot be used: libzarn321.so: cannot open shared "
           "object file: No such file or directory";
  }
};

// A calling program learns from the exit status whether the batch run did its work.
TEST_F(Run, TheBatchFormExitsWithAFailureWhenAStepFails) {
  const struct {
    const char* what;
    bool header, reader;
    const char* output;
    int status;
  } cases[] = {
      {"all well", true, true, "out.rle", 0},
      {"no header", false, true, "out.rle", 1},
      {"no reader", true, false, "out.rle", 1},
      {"save fails", true, true, "missing/out.rle", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.header) MakeChart("B02");
    else fs::remove_all(dir / "charthdr");
    NoReaderVariant broken{&FakeTiles::Read};
    FakeHost host;
    g.CommandLine = "chart.hdr,out.rle";
    AimRun(g, dir / "charthdr", dir / "charthdr/ABCDEFGH.HDR", dir / c.output);
    const ov::RunResult r =
        c.reader ? ov::GenerateOverview(g, host, variant) : ov::GenerateOverview(g, host, broken);
    EXPECT_EQ(r.ok(), c.status == 0);
    EXPECT_TRUE(host.ended);
    EXPECT_EQ(host.exitStatus, c.status);
    EXPECT_EQ(g.Failure.empty(), c.status == 0) << g.Failure;
  }
}

// Without its reader a run would save a white picture over a good overview and call it
// created: it says once what is missing and leaves the file alone.
TEST_F(Run, WithoutItsReaderARunSaysWhyAndSavesNothing) {
  MakeChart("B02");
  std::ofstream(dir / "out.rle") << "the good overview";
  NoReaderVariant broken{&FakeTiles::Read};
  AimRun(g, dir / "charthdr", dir / "charthdr/ABCDEFGH.HDR", dir / "out.rle");
  const ov::RunResult r = ov::GenerateOverview(g, host, broken);
  EXPECT_EQ(r.outcome, ov::RunOutcome::NoReader);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("libzarn321.so"), std::string::npos);
  EXPECT_NE(host.messages[0].text.find("No such file"), std::string::npos);
  EXPECT_EQ(host.messages[0].icon, ov::MessageIcon::Exclamation);
  EXPECT_TRUE(FakeTiles::asked.empty());
  EXPECT_EQ(g.Running, 0);
  EXPECT_FALSE(host.busy);
  std::ifstream in(dir / "out.rle");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the good overview");
}

TEST_F(Run, TilesOfAnotherSizeFillWhatTheyCover) {
  MakeChart("A01");
  // Half the size: the top left quarter of the cell; twice the size: its top left
  // 640 x 480 fills the whole cell.
  FakeTiles::width = 320;
  FakeTiles::height = 240;
  Generate();
  auto image = host.overview.Image();
  const int cellW = 640 / 3, cellH = 480 / 3;
  EXPECT_NE(image->at(5, 5), gdi::White);
  EXPECT_EQ(image->at(cellW - 5, cellH - 5), gdi::White);

  FakeTiles::Reset({"ABCDEFGH.A01"});
  FakeTiles::width = 1280;
  FakeTiles::height = 960;
  Generate();
  image = host.overview.Image();
  EXPECT_NE(image->at(cellW - 5, cellH - 5), gdi::White);
  EXPECT_EQ(gdi::GetStats().windowBitmaps, 0);
}

TEST_F(Run, AFailedHeaderStepChangesNothingElse) {
  g.Running = 0;
  EXPECT_EQ(Generate(), ov::RunOutcome::HeaderFailed);
  EXPECT_FALSE(host.busy);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_EQ(host.yields, 0);
  EXPECT_EQ(host.messages.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "out.rle"));
}

}  // namespace
