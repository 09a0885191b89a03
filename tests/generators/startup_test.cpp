// SPDX-License-Identifier: MIT
// Start-up: the settings, the header directory and the command line's split.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "fixtures.h"
#include "startup.h"

namespace {

using namespace ovtest;

// Fixture that points WINDIR at a fresh temporary directory for each test, so the Helmark.ini the
// test writes there is the settings file read, and puts the old value back afterwards.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("WINDIR");
    // An unset WINDIR is kept as an empty string, which TearDown takes to mean it should unset the
    // variable again.
    oldWindir_ = old ? old : "";
    ::setenv("WINDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldWindir_.empty()) ::unsetenv("WINDIR");
    else ::setenv("WINDIR", oldWindir_.c_str(), 1);
  }
  // Each call truncates and rewrites Helmark.ini, so every call replaces the previous settings
  // entirely.
  void Ini(const std::string& text) { std::ofstream(dir / "Helmark.ini") << text; }

  TempDir dir;
  std::string oldWindir_;
};

// A missing file, a missing key or a key under another section gives "zzz", while a key with an
// empty value gives "". A 300-character value comes back cut to 254 characters.
TEST_F(Startup, SettingsGiveZzzWhenMissingAndEmptyWhenEmpty) {
  EXPECT_EQ(ov::ReadIniString(ov::kIniFile, "ProgPath"), "zzz");  // no file
  Ini("[Paths]\nProgPath=\nChartPath=/data/oview\n[Other]\nKapPath=/x\n");
  EXPECT_EQ(ov::ReadIniString(ov::kIniFile, "ProgPath"), "");
  EXPECT_EQ(ov::ReadIniString(ov::kIniFile, "ChartPath"), "/data/oview");
  EXPECT_EQ(ov::ReadIniString(ov::kIniFile, "KapPath"), "zzz");  // other section
  Ini("[Paths]\nChartPath=" + std::string(300, 'c') + "\n");
  EXPECT_EQ(ov::ReadIniString(ov::kIniFile, "ChartPath"), std::string(254, 'c'));
}

// The drive or root of KapPath plus "charthdr" becomes both DialogDir and KapPath. "E:\BSB\CHARTS"
// gives "E:\charthdr", and with no KapPath key the "zzz" default is simply prefixed, giving
// "zzzcharthdr".
TEST_F(Startup, TheOpenDialogStartsInTheHeaderDirectoryOfKapPathsDrive) {
  const struct {
    const char* kapPath;  // nullptr: no key
    const char* dialogDir;
  } cases[] = {{"E:\\BSB\\CHARTS", "E:\\charthdr"}, {"/data/bsb/charts", "/charthdr"},
               {nullptr, "zzzcharthdr"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialogDir);
    Ini(c.kapPath ? std::string("[Paths]\nKapPath=") + c.kapPath + "\n" : "[Paths]\n");
    ov::Generator g;
    g.FollowProcessDirectory = false;
    ov::PrepareProcess(g, ov::Program::Tile32);
    EXPECT_EQ(g.DialogDir, c.dialogDir);
    EXPECT_EQ(g.KapPath, c.dialogDir);
    EXPECT_TRUE(g.CreateView);
    // ProgPath is never written here, so it reads as the "zzz" default.
    EXPECT_EQ(g.ProgPath, "zzz");
  }
}

// Only the first comma splits the text, so later commas and a leading space stay in a relative
// output name, which is then joined to CurrentDir: "b,c.rle" becomes "/work/b,c.rle".
TEST_F(Startup, CommandLineSplitsAtTheFirstComma) {
  const struct {
    const char* cmd;
    const char* chart;
    const char* output;
  } cases[] = {
      {"/d/CHARTHDR/ABC.HDR,/d/OVIEW/ABC.RLE", "/d/CHARTHDR/ABC.HDR", "/d/OVIEW/ABC.RLE"},
      {"/a.hdr,b,c.rle", "/a.hdr", "/work/b,c.rle"},
      {"/a.hdr, /b.rle", "/a.hdr", "/work/ /b.rle"},
      // No comma: the chart keeps its value and the output is the text less its first
      // character.
      {"/x/abc.hdr", "", "/work/x/abc.hdr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ov::Generator g;
    g.FollowProcessDirectory = false;
    g.CurrentDir = "/work";
    g.StartDir = "/work";
    const ov::CommandLineStart start = ov::TakeCommandLine(g, ov::Program::Tile32, c.cmd);
    EXPECT_TRUE(start.run);
    EXPECT_EQ(start.label, c.cmd);
    EXPECT_EQ(g.ChartFile, c.chart);
    EXPECT_EQ(g.OutputFile, c.output);
  }
  ov::Generator g;
  // An empty command line gives run false, so nothing starts.
  EXPECT_FALSE(ov::TakeCommandLine(g, ov::Program::Tile32, "").run);
}

// The directories are created first because a path is only entered when it exists. A name matched
// in another letter case ends in the case found on disk, and "nothere" leaves CurrentDir at root.
TEST_F(Startup, BatchRunsStartInTheHeaderDirectoryTheCommandLineNames) {
  fs::create_directories(dir / "D/ChartHdr");
  fs::create_directories(dir / "abcdefg");
  const std::string root = dir.path().string();
  const struct {
    std::string cmd;
    std::string expected;
  } cases[] = {
      {root + "/D/ChartHdr/ABC.HDR,/o/ABC.RLE", root + "/D/ChartHdr"},
      // Relative, and "charthdr" in any letter case.
      {"D/CHARTHDR/ABC.HDR,x.rle", root + "/D/ChartHdr"},
      // No "charthdr": the first seven characters, when they name a directory.
      {"abcdefg/x.hdr,y.rle", root + "/abcdefg"},
      {"nothere/x.hdr,y.rle", root},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ov::Generator g;
    g.FollowProcessDirectory = false;
    g.CurrentDir = root;
    ov::EnterHeaderDirectory(g, c.cmd);
    EXPECT_EQ(g.CurrentDir, c.expected);
  }
}

}  // namespace
