// SPDX-License-Identifier: MIT
// Tiled charts: a 256-byte header file and one PCX tile per 640 x 480 window, named
// from the chart's name, the window's column letter and its two-digit row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "generator.h"

namespace ov {

// The header record as stored: fields back to back, little-endian, fixed-length texts.
struct TiledHeader {
  static constexpr std::size_t kSize = 256;
  static constexpr std::size_t kChartNameOffset = 94;
  static constexpr std::size_t kLastTileOffset = 135;

  std::array<char, 8> ChartName{};
  std::array<char, 3> LastTile{};

  static TiledHeader Parse(const std::array<std::uint8_t, kSize>& record);
  std::string Name() const { return {ChartName.begin(), ChartName.end()}; }
  std::string Last() const { return {LastTile.begin(), LastTile.end()}; }
};

// The chart's size and view, worked out from the last tile's designator by the 16-bit
// rules. Fields a step could not compute keep their previous value; `ok` is false then.
struct TiledGeometry {
  std::int32_t ChartWidth = 0;
  std::int32_t ChartHeight = 0;
  std::int16_t ViewWidth = 0;
  std::int16_t ViewHeight = 0;
  bool ok = true;
};
TiledGeometry ComputeTiledGeometry(const std::string& lastTile, TiledGeometry previous = {});

// Rewrites the last three characters of a tile name for the window at x, y.
void NameRow(std::string& name, int y);
void NameColumn(std::string& name, int x);
std::string TileName(const std::string& chartName, int x, int y);

// The signature of the reader export ReadPCX.
using ReadPcxFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                                   std::int32_t, std::int16_t, std::int16_t, std::int32_t);

class TiledVariant : public Variant {
 public:
  // `reader` replaces the library's ReadPCX (tests); by default the export is bound by
  // name at the first call.
  explicit TiledVariant(ReadPcxFn reader = nullptr) : reader_(reader) {}

  bool LoadChartHeader(Generator& g, RunHost& host) override;
  std::string ReaderProblem() override;
  std::vector<std::string> SourceFiles(const Generator& g) const override;
  int WindowWidth() const override { return 640; }
  int WindowHeight() const override { return 480; }
  void BeginRow(Generator& g, int y) override;
  WindowRead ReadWindow(Generator& g, RunHost& host, int x, int y) override;

 private:
  // The files of the tiles' directory by their lower-case names, listed once a run: a
  // tile is found whatever its letter case, and a window without a tile (as every
  // window beyond the chart's edges) costs no trip to the disk.
  void IndexTiles(const std::string& dir);
  // The tile's name as it is on disk: the exact name when it is there, else the first in
  // byte order of those that differ from it only in letter case; null when none.
  const std::string* FindTile(const std::string& name) const;

  ReadPcxFn reader_;
  std::string headerPath_;  // the header the last header step read
  std::string chartName_;   // and the chart's name in it
  std::unordered_map<std::string, std::vector<std::string>> tiles_;
  bool indexed_ = false;
};

// Binds ReadPCX from libzarn321.so at its first use; null when it cannot be found, with
// `error` saying why.
ReadPcxFn BindReadPcx(std::string* error = nullptr);

}  // namespace ov
