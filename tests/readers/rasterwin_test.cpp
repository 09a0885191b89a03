// SPDX-License-Identifier: MIT
// The rasterwin tool, run as a separate program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"

namespace zarn_test {
namespace {

namespace fs = std::filesystem;

class RasterwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PcxParams s;
    s.width = 40;
    s.height = 30;
    s.trailerPalette.resize(768);
    for (int i = 0; i < 768; ++i) s.trailerPalette[i] = static_cast<std::uint8_t>(i * 5);
    picture_ = WritePcx(s, PatternPixels(40, 30, 200, 11));
    source_ = dir_.Write("pic.pcx", picture_);
    decoded_ = ReadPcx(source_);
    ASSERT_GT(decoded_.code, 0);
  }

  // Runs rasterwin with `args`; returns its exit code, its stderr in `err`. A run that
  // hangs is ended after a while and fails with timeout's code, 124 or 137.
  int Run(const std::string& args, std::string* err = nullptr) {
    const CommandResult r = RunCommand("timeout -k 5 30 " + ShellQuote(RASTERWIN_PATH) + " " +
                                       args + " 2>&1 >/dev/null");
    if (err != nullptr) *err = r.output;
    return r.exitCode;
  }

  // Expects `bmp` to hold the window at (x, y) of the picture, white beyond its edge.
  void ExpectWindow(const std::string& bmp, int x, int y, int w, int h) {
    const auto image = ReadBmp24(bmp);
    ASSERT_TRUE(image) << bmp;
    ASSERT_EQ(image->width, w);
    ASSERT_EQ(image->height, h);
    const gdi::Bitmap& src = *decoded_.bitmap;
    int wrong = 0;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const int sx = x + i, sy = y + j;
        const bool inside = sx >= 0 && sy >= 0 && sx < src.width && sy < src.height;
        const gdi::Pixel want = inside ? src.at(sx, sy) : gdi::White;
        const auto got = image->at(i, j);
        if ((got[0] != gdi::Red(want) || got[1] != gdi::Green(want) ||
             got[2] != gdi::Blue(want)) &&
            ++wrong <= 3)
          ADD_FAILURE() << "window pixel (" << i << "," << j << ")";
      }
    }
  }

  TempDir dir_;
  Bytes picture_;
  std::string source_;
  Decoded decoded_;
};

TEST_F(RasterwinTest, WindowsCrossingTheEdgeAreWhiteBeyondIt) {
  const struct {
    int x, y, w, h;
  } windows[] = {
      {0, 0, 40, 30},      // the whole picture
      {30, 20, 20, 15},    // past the right and bottom edges
      {-5, -7, 12, 10},    // before the left and top edges
      {100, 100, 8, 8},    // wholly outside
      {-10, 5, 60, 3},     // wider than the picture
  };
  for (const auto& w : windows) {
    const std::string out = dir_ / "out.bmp";
    SCOPED_TRACE(::testing::Message() << w.x << " " << w.y << " " << w.w << " " << w.h);
    std::string err;
    ASSERT_EQ(Run(ShellQuote(source_) + " " + std::to_string(w.x) + " " + std::to_string(w.y) +
                      " " + std::to_string(w.w) + " " + std::to_string(w.h) + " " +
                      ShellQuote(out),
                  &err),
              0)
        << err;
    ExpectWindow(out, w.x, w.y, w.w, w.h);
  }
}

// The viewer's rule for choosing a reader by the name's last three characters.
TEST_F(RasterwinTest, ReaderIsChosenByTheNameAsTheViewerDoes) {
  const struct {
    const char* name;
    int exitCode;
    const char* says;  // in the message, when it fails
  } names[] = {
      {"chart.A01", 0, ""},  // "01" < "99": a tile
      {"chart.e02", 0, ""},
      {"pic.PCX", 0, ""},
      {"pic.pcx", 0, ""},
      {"a.9", 0, ""},        // ".9" < "99"
      {"x", 0, ""},          // nothing after the first character
      {"pic.tif", 4, "not a file of this format"},  // the TIFF reader, which refuses PCX bytes
      {"pic.99", 2, "no reader for this kind of file"},  // "99" is not below "99"
      {"pic.xyz", 2, "no reader for this kind of file"},
      {"pic.GIF", 2, "picture loader"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const std::string file = dir_.Write(n.name, picture_);
    const std::string out = dir_ / "named.bmp";
    fs::remove(out);
    std::string err;
    EXPECT_EQ(Run(ShellQuote(file) + " 0 0 4 4 " + ShellQuote(out), &err), n.exitCode) << err;
    EXPECT_EQ(fs::exists(out), n.exitCode == 0);
    EXPECT_NE(err.find(n.says), std::string::npos) << err;
  }
}

// The windowed readers (KAP, TIF) are handed the window itself: a window read at an
// offset shows the same pixels as that part of a larger window from the corner.
TEST_F(RasterwinTest, WindowedReadersAreGivenTheWindow) {
  const std::string samples = OV_SAMPLES_DIR;
  for (const char* chart : {"/bsb/12205_7.KAP", "/drg/utmsmall.tif"}) {
    SCOPED_TRACE(chart);
    if (!fs::exists(samples + chart)) GTEST_SKIP() << "no sample " << samples + chart;
    const std::string whole = dir_ / "whole.bmp", part = dir_ / "part.bmp";
    ASSERT_EQ(Run(ShellQuote(samples + chart) + " 0 0 90 70 " + ShellQuote(whole)), 0);
    ASSERT_EQ(Run(ShellQuote(samples + chart) + " 50 40 40 30 " + ShellQuote(part)), 0);
    const auto a = ReadBmp24(whole), b = ReadBmp24(part);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->width, 40);
    int differ = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) differ += b->at(x, y) != a->at(x + 50, y + 40);
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(RasterwinTest, BadArgumentsShowUsage) {
  const std::string out = ShellQuote(dir_ / "never.bmp");
  const std::string src = ShellQuote(source_);
  for (const std::string& args : {std::string(), src + " 0 0 4", src + " 0 0 4 4 " + out + " extra",
                                 src + " 0 zero 4 4 " + out, src + " 0 0 0 4 " + out,
                                 src + " 0 0 4 -1 " + out, src + " 1.5 0 4 4 " + out,
                                 src + " 0 0 4 99999999999 " + out}) {
    SCOPED_TRACE(args);
    std::string err;
    EXPECT_EQ(Run(args, &err), 1);
    EXPECT_NE(err.find("usage: rasterwin"), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.bmp"));
}

TEST_F(RasterwinTest, FailuresSayWhyAndWriteNothing) {
  Bytes cut = picture_;
  cut.erase(cut.begin() + 200, cut.end() - 769);  // the runs stop early
  const std::string truncated = dir_.Write("cut.pcx", cut);
  const std::string fifo = dir_ / "pipe.pcx";  // nobody writes to it
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.pcx");
  const struct {
    std::string file, out;
    int exitCode;
    const char* message;
  } cases[] = {
      {dir_ / "missing.pcx", dir_ / "a.bmp", 4, "the file cannot be opened"},
      {fifo, dir_ / "e.bmp", 4, "the file cannot be opened"},
      {dir_ / "folder.pcx", dir_ / "f.bmp", 4, "the file cannot be opened"},
      {truncated, dir_ / "b.bmp", 4, "truncated data"},
      {source_, dir_ / "no/such/dir/c.bmp", 5, "cannot write"},
      {source_, dir_ / "d.bmp", 1, "larger than a bitmap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " -> " + c.out);
    const std::string size = c.exitCode == 1 ? " 65536 65536 " : " 4 4 ";
    std::string err;
    EXPECT_EQ(Run(ShellQuote(c.file) + " 0 0" + size + ShellQuote(c.out), &err), c.exitCode);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(c.out));
  }
  // Nothing half-written is left beside the targets either.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);  // pic.pcx and cut.pcx
}

}  // namespace
}  // namespace zarn_test
