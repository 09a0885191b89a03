// SPDX-License-Identifier: MIT
// Numbers as the viewer writes them: the pointer's chart position and the DRG values.
#pragma once

#include <string>

namespace viewer {

// The general form of a number with at most `digits` significant digits: fixed notation
// while the decimal exponent lies in -4 .. digits-1, else "1.234568E+07"; no leading blank,
// trailing zeros dropped, `decimalPoint` in place of '.'.
std::string GeneralText(double value, int digits, const std::string& decimalPoint);

// The pointer readout for a pointer at (twipsX, twipsY) in the display with the scroll
// bars at (h, v): "row , column", each Y/15 + v and X/15 + h held in single precision.
std::string ReadoutText(double twipsX, double twipsY, int h, int v,
                        const std::string& decimalPoint);

}  // namespace viewer
