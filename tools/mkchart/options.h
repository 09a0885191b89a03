// SPDX-License-Identifier: MIT
// mkchart's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mkchart {

struct Options {
  std::string name = "SAMPLE01";  // after parsing: padded with '_' to 8 characters
  int cols = 12;
  int rows = 8;
  std::uint64_t seed = 1;
  std::string dir;
  bool help = false;
  // --kap: the whole chart as one BSB file DIR/<name as given>.KAP in place of the tiles,
  // width x height pixels (0: cols x 640 by rows x 480).
  bool kap = false;
  int width = 0;
  int height = 0;
  std::string kapName;
};

struct ParsedOptions {
  std::optional<Options> options;  // empty on error
  std::string error;
};

inline constexpr int kMaxCols = 26;
inline constexpr int kMaxRows = 99;
inline constexpr int kMaxKapSide = 65535;

// args excludes the program name.
ParsedOptions parseOptions(std::span<const std::string_view> args);

// Empty when name is a usable chart name, else why not.
std::string checkChartName(std::string_view name);
std::string padChartName(std::string_view name);

std::string usage();

}  // namespace mkchart
