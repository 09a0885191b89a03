// SPDX-License-Identifier: MIT
// Two tiny built-in bitmap fonts: 5x7 for text and figures, 3x5 figures for the decimal
// subscripts of soundings.
#pragma once

#include <cstdint>
#include <string_view>

#include "canvas.h"

namespace mkchart {

enum class FontSize { Regular5x7, Small3x5 };

struct FontMetrics {
  int glyphWidth;
  int glyphHeight;
  int advance;  // glyph width plus spacing
};

FontMetrics metrics(FontSize size);

// Width in pixels of text drawn at the given scale (no trailing spacing).
int textWidth(std::string_view text, FontSize size = FontSize::Regular5x7, int scale = 1);

// Draws text with its top-left corner at (x, y), each font pixel as a scale x scale block.
// Characters without a glyph are drawn as blanks; lower case is drawn as upper case. The
// small font only has the figures 0-9. '@' stands for the degree sign.
void drawText(Canvas& canvas, int x, int y, std::string_view text, std::uint8_t colour,
              FontSize size = FontSize::Regular5x7, int scale = 1);

}  // namespace mkchart
