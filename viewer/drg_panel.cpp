// SPDX-License-Identifier: MIT
#include "drg_panel.h"

#include "readout.h"

namespace viewer {
namespace {

// Counts characters up to the first NUL, or up to N when the array holds none, so a field that
// fills its whole array is still read within bounds; FieldText is given only those n units.
template <std::size_t N>
std::string Field(const char16_t (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return drg::FieldText(field, n);
}

}  // namespace

std::vector<std::string> DrgPanelLines(const drg::DrgInfo& info, const std::string& decimalPoint) {
  std::vector<std::string> lines;
  // The three tabs are the split that TabbedLineDelegate looks for when it draws label and value
  // in two columns, and that the tooltip in DrgInfo turns into ": ".
  auto add = [&](const char* label, const std::string& value) {
    lines.push_back(std::string(label) + "\t\t\t" + value);
  };
  // For example, 0.1 prints as "0.1" rather than its full binary expansion, and as "0,1" when
  // decimalPoint is ",".
  auto number = [&](const char* label, double value) {
    add(label, GeneralText(value, 15, decimalPoint));
  };
  auto integer = [&](const char* label, std::int32_t value) { add(label, std::to_string(value)); };

  add("Desc", Field(info.Desc));
  add("Date", Field(info.Date));
  add("Rev#", Field(info.RevNo));
  integer("Status", info.Status);
  integer("Width", info.Width);
  integer("Height", info.Height);
  // The header lines above are always present; a negative Status drops every georeferencing line,
  // leaving six lines in all instead of twenty.
  if (info.Status < 0) return lines;
  number("LatFac", info.LatFac);
  number("LonFac", info.LonFac);
  integer("YA", info.YA);
  integer("XA", info.XA);
  number("LatA", info.LatA);
  number("LonA", info.LonA);
  integer("YB", info.YB);
  integer("XB", info.XB);
  number("LatB", info.LatB);
  number("LonB", info.LonB);
  number("North", info.North);
  number("East", info.East);
  integer("Zone", info.Zone);
  add("Datum", Field(info.Datum));
  return lines;
}

}  // namespace viewer
