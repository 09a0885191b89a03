// SPDX-License-Identifier: MIT
// The lines of the DRG Info panel: "label\t\t\tvalue" for each field of the record.
#pragma once

#include <string>
#include <vector>

#include "drg_record.h"

namespace viewer {

// Desc, Date, Rev#, Status, Width, Height; when Status is not negative also LatFac,
// LonFac, YA, XA, LatA, LonA, YB, XB, LatB, LonB, North, East, Zone and Datum. Text
// fields show all their characters up to their first NUL; integers in decimal; doubles
// in general form with up to 15 significant digits and `decimalPoint`. UTF-8.
std::vector<std::string> DrgPanelLines(const drg::DrgInfo& info, const std::string& decimalPoint);

}  // namespace viewer
