// SPDX-License-Identifier: MIT
// Test doubles for the generator frame: a window without widgets, a reader that
// delivers tiles from a list, and header files written on the fly.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "generator.h"
#include "tiled.h"

namespace ovtest {

namespace fs = std::filesystem;

struct Message {
  std::string text;
  ov::MessageButtons buttons;
  ov::MessageIcon icon;
};

// Keeps every host call in public fields for the tests to read back; nothing reaches a screen, and
// EndProgram records the status instead of exiting.
class FakeHost : public ov::RunHost {
 public:
  void SetCaption(const std::string& text) override { caption = text; }
  std::string Caption() const override { return caption; }
  forms::PersistentImage& Overview() override { return overview; }
  forms::PersistentImage& Work() override { return work; }
  // Sizes arrive in twips and are turned into pixels with ov::TwipsToPixels before the overview
  // image is resized.
  void SetOverviewSize(double w, double h) override {
    overview.Resize(ov::TwipsToPixels(w), ov::TwipsToPixels(h));
  }
  void RefreshOverview() override { ++refreshes; }
  void SetProgressGeometry(double l, double w) override {
    progressLeft = l;
    progressWidth = w;
  }
  void SetProgressVisible(bool v) override { progressVisible = v; }
  void SetProgress(float p) override { progress = p; }
  void SetBusyPointer(bool b) override { busy = b; }
  void ShowMessage(const std::string& t, ov::MessageButtons b, ov::MessageIcon i) override {
    messages.push_back({t, b, i});
  }
  // Counts the yield first, so an onYield hook sees the current number and can act mid-run, for
  // instance by clearing g.Running.
  void Yield() override {
    ++yields;
    if (onYield) onYield();
  }
  void EndProgram(int status) override {
    ended = true;
    exitStatus = status;
  }

  std::string caption;
  forms::PersistentImage overview{640, 508};
  forms::PersistentImage work{66, 12};
  std::vector<Message> messages;
  std::function<void()> onYield;
  int refreshes = 0, yields = 0;
  double progressLeft = 0, progressWidth = 0;
  bool progressVisible = false, busy = false, ended = false;
  // -1 marks a status or progress that was never set.
  int exitStatus = -1;
  float progress = -1;
};

// A reader that delivers a 640 x 480 tile for each name in `tiles` (bare file names,
// compared exactly) and counts what it was asked for.
struct FakeTiles {
  static inline std::set<std::string> tiles;
  static inline int width = 640, height = 480;  // the size of the tiles delivered
  static inline std::vector<std::string> asked;
  static inline int delivered = 0;
  static inline int peakWindowBitmaps = 0;

  static void Reset(std::set<std::string> names) {
    tiles = std::move(names);
    width = 640;
    height = 480;
    asked.clear();
    delivered = 0;
    peakWindowBitmaps = 0;
  }
  // Only the path's file name is looked up, and every request is logged, even for names that are
  // not in tiles and get -1.
  static std::int32_t Read(const char* path, std::intptr_t, std::intptr_t, std::int32_t,
                           std::int32_t, std::int16_t x, std::int16_t y, std::int32_t) {
    const std::string name = fs::path(path).filename().string();
    asked.push_back(name);
    if (!tiles.contains(name)) return -1;
    auto b = gdi::NewBitmap(width, height, gdi::Format::Indexed8, 1);
    // Colour comes from the tile's column and row: x = 11 * 640 gives red 220 and y = 7 * 480
    // gives green 140, the L08 colour.
    b->palette[1] = gdi::MakePixel(static_cast<std::uint8_t>(x / 640 * 20),
                                   static_cast<std::uint8_t>(y / 480 * 20), 200);
    ++delivered;
    const gdi::Handle h = gdi::AddBitmap(std::move(b));
    // Sampled right after the bitmap is added, so it holds the most window bitmaps alive at any
    // one time.
    peakWindowBitmaps = std::max(peakWindowBitmaps, gdi::GetStats().windowBitmaps);
    return h;
  }
};

// The names of every tile of a chart whose last tile is `last` ("L08").
inline std::set<std::string> AllTiles(const std::string& chartName, const std::string& last) {
  std::set<std::string> names;
  // The letter gives the columns and the digits the rows: "L08" makes 12 columns by 8 rows, 96
  // names.
  const int columns = last[0] - 'A' + 1, rows = std::stoi(last.substr(1));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) names.insert(ov::TileName(chartName, c * 640, r * 480));
  return names;
}

inline void WriteHeader(const fs::path& file, const std::string& chartName,
                        const std::string& lastTile, std::size_t size = 256) {
  // The buffer is at least 256 zero bytes, with the chart name at offset 94 and the last tile at
  // 135; only size bytes are written, so a smaller size leaves a cut-short header.
  std::vector<char> record(std::max<std::size_t>(size, 256), '\0');
  std::copy(chartName.begin(), chartName.end(), record.begin() + 94);
  std::copy(lastTile.begin(), lastTile.end(), record.begin() + 135);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(record.data(), static_cast<long>(size));
}

// Aims a run at a chart from a directory of the test's, leaving the process's alone.
inline void AimRun(ov::Generator& g, const fs::path& currentDir, const fs::path& chart,
                   const fs::path& output, bool createView = true) {
  // Keeps the run from following the process's working directory, so the test's directory is the
  // one used.
  g.FollowProcessDirectory = false;
  g.CurrentDir = currentDir.string();
  g.ChartFile = chart.string();
  g.OutputFile = output.string();
  g.CreateView = createView;
}

inline void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "x";
}

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "ovtest-XXXXXX").string();
    // mkdtemp replaces the X's in place in templ's buffer with a unique name and creates that
    // directory.
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form of remove_all keeps the destructor from throwing.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& p) const { return path_ / p; }

 private:
  fs::path path_;
};

}  // namespace ovtest
