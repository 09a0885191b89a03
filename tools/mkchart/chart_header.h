// SPDX-License-Identifier: MIT
// The tiled chart's 256-byte header record and the names of its files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mkchart {

inline constexpr std::size_t kHeaderSize = 256;
inline constexpr std::size_t kChartNameOffset = 94;
inline constexpr std::size_t kChartNameLength = 8;
inline constexpr std::size_t kLastTileOffset = 135;
inline constexpr std::size_t kLastTileLength = 3;

struct HeaderContent {
  std::string chartName;    // exactly kChartNameLength characters
  int cols = 1;             // 1..26
  int rows = 1;             // 1..99
  std::string description;  // up to 80 characters, longer is cut
  std::string remark;       // up to 64 characters, longer is cut
};

// "A01" for column 0, row 0; "L08" for column 11, row 7.
std::string tileDesignator(int col, int row);
// Chart name, a dot, the designator: "SAMPLE01.A01".
std::string tileFileName(const std::string& chartName, int col, int row);

std::array<std::uint8_t, kHeaderSize> buildHeader(const HeaderContent& content);

}  // namespace mkchart
