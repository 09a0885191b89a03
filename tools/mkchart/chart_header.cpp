// SPDX-License-Identifier: MIT
#include "chart_header.h"

#include <algorithm>

namespace mkchart {
namespace {

// Text fields are left-aligned and padded with NUL bytes.
void putText(std::array<std::uint8_t, kHeaderSize>& record, std::size_t offset, std::size_t length,
             const std::string& text) {
  // Text is cut at the field length and gets no terminator when it fills the field; shorter text
  // leaves the rest of the field as buildHeader zeroed it, which is the NUL padding.
  const std::size_t n = std::min(length, text.size());
  std::copy_n(text.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Offsets and lengths inside the 256-byte record for the fields only this file fills; the chart
// name and last-tile fields are in the header.
constexpr std::size_t kProducerOffset = 4, kProducerLength = 10;
constexpr std::size_t kDescriptionOffset = 14, kDescriptionLength = 80;
constexpr std::size_t kRemarkOffset = 192, kRemarkLength = 64;

}  // namespace

std::string tileDesignator(int col, int row) {
  // Only the last two digits of the one-based row are written, e.g. column 11, row 7 gives 'L',
  // then 8 as "08".
  const int number = row + 1;  // callers keep col in 0..25 and row in 0..98
  return {static_cast<char>('A' + col), static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
}

std::string tileFileName(const std::string& chartName, int col, int row) {
  return chartName + "." + tileDesignator(col, row);
}

std::array<std::uint8_t, kHeaderSize> buildHeader(const HeaderContent& content) {
  // Value-initialised, so every byte no field covers stays 0.
  std::array<std::uint8_t, kHeaderSize> record{};
  putText(record, kProducerOffset, kProducerLength, "MKCHART 1");
  putText(record, kDescriptionOffset, kDescriptionLength, content.description);
  putText(record, kChartNameOffset, kChartNameLength, content.chartName);
  // The last tile is named from the highest column and row, e.g. cols 3 and rows 2 give "C02".
  putText(record, kLastTileOffset, kLastTileLength, tileDesignator(content.cols - 1, content.rows - 1));
  putText(record, kRemarkOffset, kRemarkLength, content.remark);
  return record;
}

}  // namespace mkchart
