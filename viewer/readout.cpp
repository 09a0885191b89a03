// SPDX-License-Identifier: MIT
#include "readout.h"

#include <charconv>
#include <cmath>

namespace viewer {

std::string GeneralText(double value, int digits, const std::string& decimalPoint) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  // to_chars does not follow the C library's locale, so '.' is always the point here.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  if (ec != std::errc()) return {};
  std::string out;
  for (const char* p = buffer; p != end; ++p) {
    if (*p == '.')
      out += decimalPoint;
    else if (*p == 'e')
      out += 'E';
    else
      out += *p;
  }
  return out;
}

std::string ReadoutText(double twipsX, double twipsY, int h, int v,
                        const std::string& decimalPoint) {
  const float row = static_cast<float>(twipsY / 15.0 + v);
  const float column = static_cast<float>(twipsX / 15.0 + h);
  return GeneralText(row, 7, decimalPoint) + " , " + GeneralText(column, 7, decimalPoint);
}

}  // namespace viewer
