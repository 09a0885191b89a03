// SPDX-License-Identifier: MIT
// The tiled chart's header step: size and view from the last tile, tile names, and
// where the first tile is looked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "fixtures.h"
#include "system.h"

namespace {

using namespace ovtest;

struct GeometryCase {
  std::string lastTile;
  int chartWidth, chartHeight, viewWidth, viewHeight;
  bool ok;
};

TEST(TiledGeometry, ViewIsTheLargerSidePlusOneWindowInFourToThree) {
  const GeometryCase cases[] = {
      {"D03", 2560, 1440, 3200, 2400, true},
      {"L08", 7680, 3840, 8320, 6240, true},
      {"D12", 2560, 5760, 8320, 6240, true},
      {"C04", 1920, 1920, 3200, 2400, true},
      {"A50", 640, 24000, 32640, 24480, true},
      {"L15", 7680, 7200, 8320, 6240, true},
      // A lower-case letter counts columns from its own code: 'a' is 33 columns.
      {"a01", 21120, 480, 21760, 16320, true},
      // No number in the row: the height is 0.
      {"Cxx", 1920, 0, 2560, 1920, true},
      // Row 69: the height passes 32767 and that step fails, leaving it as it was.
      {"A69", 640, 0, 1280, 960, false},
      // Row 51 on a narrow chart: the view's width passes 32767.
      {"A51", 640, 24480, 0, 24960, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastTile);
    const ov::TiledGeometry g = ov::ComputeTiledGeometry(c.lastTile);
    EXPECT_EQ(g.ChartWidth, c.chartWidth);
    EXPECT_EQ(g.ChartHeight, c.chartHeight);
    EXPECT_EQ(g.ViewWidth, c.viewWidth);
    EXPECT_EQ(g.ViewHeight, c.viewHeight);
    EXPECT_EQ(g.ok, c.ok);
  }
}

TEST(TiledNames, ColumnLetterAndTwoDigitRow) {
  const struct {
    int x, y;
    const char* name;
  } cases[] = {{0, 0, "ABCDEFGH.A01"},      {640, 0, "ABCDEFGH.B01"},
               {0, 480, "ABCDEFGH.A02"},    {1280, 960, "ABCDEFGH.C03"},
               {16000, 4320, "ABCDEFGH.Z10"}, {16640, 0, "ABCDEFGH.[01"}};
  for (const auto& c : cases) EXPECT_EQ(ov::TileName("ABCDEFGH", c.x, c.y), c.name);
}

// The header step run in a directory tree made for each case.
class HeaderStep : public ::testing::Test {
 protected:
  bool Load(const fs::path& header, const fs::path& currentDir) {
    g.FollowProcessDirectory = false;
    g.CurrentDir = currentDir.string();
    g.ChartFile = header.string();
    return variant.LoadChartHeader(g, host);
  }
  TempDir dir;
  ov::Generator g;
  FakeHost host;
  ov::TiledVariant variant{&FakeTiles::Read};
};

TEST_F(HeaderStep, FindsTheFirstTileWhereverTheLayoutPutsIt) {
  const struct {
    const char* name;
    const char* header;
    const char* currentDir;
    const char* tile;
    const char* tilesDir;  // where the step leaves the current directory
  } cases[] = {
      {"tiles beside the header", "h/ABCDEFGH.HDR", "h", "h/ABCDEFGH.A01", "h"},
      {"sibling of charthdr", "CHARTHDR/ABCDEFGH.HDR", "CHARTHDR", "ABCDEFGH/ABCDEFGH.A01",
       "ABCDEFGH"},
      {"sibling of a lower-case charthdr", "d/charthdr/x.hdr", "d/charthdr",
       "d/ABCDEFGH/ABCDEFGH.A01", "d/ABCDEFGH"},
      {"below the current directory", "hdrs/ABCDEFGH.HDR", ".", "ABCDEFGH/ABCDEFGH.A01",
       "ABCDEFGH"},
      {"names in another letter case", "CHARTHDR/ABCDEFGH.HDR", "CHARTHDR",
       "abcdefgh/abcdefgh.a01", "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    WriteHeader(root / c.header, "ABCDEFGH", "L08");
    Touch(root / c.tile);
    ASSERT_TRUE(Load(root / c.header, (root.path() / c.currentDir).lexically_normal()));
    EXPECT_EQ(fs::path(g.CurrentDir), fs::canonical(root / c.tilesDir));
    EXPECT_EQ(g.ChartFile, "ABCDEFGH.a01");
    EXPECT_EQ(g.ChartWidth, 7680);
    EXPECT_EQ(g.ViewHeight, 6240);
    EXPECT_EQ(g.ViewTitle, "ZARN chart view of ABCDEFGH");
    EXPECT_EQ(host.caption, g.ViewTitle);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(HeaderStep, ReportsWhatIsMissingInTheMessagesOwnWords) {
  const std::string noSuchFile = platform::ErrorText(ENOENT);
  // No header at all.
  EXPECT_FALSE(Load(dir / "none.HDR", dir.path()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            noSuchFile + ". " + (dir / "none.HDR").string() + " not found or Drive not ready");
  EXPECT_EQ(host.messages[0].buttons, ov::MessageButtons::OkCancel);
  EXPECT_EQ(host.messages[0].icon, ov::MessageIcon::Exclamation);

  // A header without tiles: the change to the chart's directory fails first.
  host.messages.clear();
  WriteHeader(dir / "charthdr/ABCDEFGH.HDR", "ABCDEFGH", "L08");
  EXPECT_FALSE(Load(dir / "charthdr/ABCDEFGH.HDR", dir / "charthdr"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, noSuchFile + ". ABCDEFGH.a01 not found or Drive not ready");

  // The chart's directory exists but holds no first tile: no failure came before.
  host.messages.clear();
  fs::create_directories(dir / "ABCDEFGH");
  EXPECT_FALSE(Load(dir / "charthdr/ABCDEFGH.HDR", dir / "charthdr"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, ". ABCDEFGH.a01 not found or Drive not ready");
}

TEST_F(HeaderStep, RejectsHeadersThatCannotBeCharts) {
  // Shorter than the 256-byte record.
  WriteHeader(dir / "short.hdr", "ABCDEFGH", "L08", 200);
  Touch(dir / "ABCDEFGH.A01");
  EXPECT_FALSE(Load(dir / "short.hdr", dir.path()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("too short"), std::string::npos);

  // A file of another kind: its bytes spell some name, whose first tile is not there.
  host.messages.clear();
  {
    std::ofstream other(dir / "picture.hdr", std::ios::binary);
    for (int i = 0; i < 600; ++i) other.put(static_cast<char>(i * 37 % 251));
  }
  EXPECT_FALSE(Load(dir / "picture.hdr", dir.path()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(".a01 not found or Drive not ready"), std::string::npos);

  // A name that would lead out of the tiles' directory names no tile.
  host.messages.clear();
  WriteHeader(dir / "escape.hdr", "../../et", "A01");
  EXPECT_FALSE(Load(dir / "escape.hdr", dir.path()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, ". ../../et.a01 not found or Drive not ready");

  // A size past 16 bits: the caption is set, no message, the step fails.
  host.messages.clear();
  WriteHeader(dir / "tall.hdr", "ABCDEFGH", "A70");
  EXPECT_FALSE(Load(dir / "tall.hdr", dir.path()));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.caption, "ZARN chart view of ABCDEFGH");
}

// A path is shown as its bytes stand; only the chart's name, which comes from the
// header's record, is text of code page 1252.
TEST_F(HeaderStep, MessagesShowPathsAsTheyAreAndRecordTextAsCodePage1252) {
  const std::string karten = "K\xC3\xA4rten";  // "Kärten" in UTF-8, as the file system has it
  EXPECT_FALSE(Load(dir / karten / "none.HDR", dir.path()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("/" + karten + "/none.HDR not found"), std::string::npos)
      << host.messages[0].text;

  host.messages.clear();
  WriteHeader(dir / "charthdr/x.HDR", "K\xE4rten__", "A01");  // 1252 in the record
  EXPECT_FALSE(Load(dir / "charthdr/x.HDR", dir / "charthdr"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find(". " + karten + "__.a01 not found"), std::string::npos)
      << host.messages[0].text;
}

// A header that is a pipe nobody writes to is refused at once instead of holding the
// window for ever.
TEST_F(HeaderStep, AFifoIsRefusedWithoutWaiting) {
  const fs::path fifo = dir / "pipe.hdr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto load = std::async(std::launch::async, [&] { return Load(fifo, dir.path()); });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the header step waits on a FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the blocked open return
  }
  EXPECT_FALSE(load.get());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("pipe.hdr not found or Drive not ready"), std::string::npos);
}

TEST_F(HeaderStep, ReadsOnlyTheFirstRecord) {
  WriteHeader(dir / "long.hdr", "ABCDEFGH", "D03", 4096);
  Touch(dir / "ABCDEFGH.A01");
  ASSERT_TRUE(Load(dir / "long.hdr", dir.path()));
  EXPECT_EQ(g.ChartWidth, 2560);
  EXPECT_EQ(g.ChartHeight, 1440);
}

// Where a directory holds tiles whose names differ only in letter case, the name the run
// forms wins, whatever order they were made (and so listed) in; without it, the first in
// byte order.
TEST(TileLookup, TheExactNameWinsOverOtherLetterCases) {
  const struct {
    std::vector<std::string> files;  // in the order they are made
    std::string read;
  } cases[] = {
      {{"abcdefgh.a01", "ABCDEFGH.A01"}, "ABCDEFGH.A01"},
      {{"ABCDEFGH.A01", "abcdefgh.a01"}, "ABCDEFGH.A01"},
      {{"abcdefgh.A01", "ABCDEFGH.A01", "ABCDEFGH.a01"}, "ABCDEFGH.A01"},
      {{"abcdefgh.a01", "ABCDEFGH.a01"}, "ABCDEFGH.a01"},
      {{"abcdefgh.a01", "AbCdEfGh.A01"}, "AbCdEfGh.A01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    TempDir dir;
    WriteHeader(dir / "charthdr/ABCDEFGH.HDR", "ABCDEFGH", "A01");
    for (const auto& f : c.files) Touch(dir / "ABCDEFGH" / f);
    FakeTiles::Reset(std::set<std::string>(c.files.begin(), c.files.end()));
    ov::Generator g;
    g.FollowProcessDirectory = false;
    g.CurrentDir = (dir / "charthdr").string();
    g.ChartFile = (dir / "charthdr/ABCDEFGH.HDR").string();
    FakeHost host;
    ov::TiledVariant variant{&FakeTiles::Read};
    ov::GenerateOverview(g, host, variant);
    ASSERT_EQ(FakeTiles::asked.size(), 1u);
    EXPECT_EQ(FakeTiles::asked[0], c.read);
  }
}

}  // namespace
