// SPDX-License-Identifier: MIT
// Slow-scan television frames (HRZ): 256 x 240 pixels, no header, each pixel three
// bytes (red, green, blue) of which six bits count, rows top-down: exactly 184,320 bytes.
// A sample of 0 to 63 becomes the nearest 8-bit value (v * 255 / 63, rounded); a sample
// above 63 is taken as 63 (full intensity), since writers that round 255 / 4 up store 64
// there. A file of any other length is refused: shorter, ZR_ETRUNCATED; longer,
// ZR_EFORMAT. The picture comes back as an Rgb32 bitmap.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::hrz {

inline constexpr int kWidth = 256;
inline constexpr int kHeight = 240;
inline constexpr std::uint64_t kFileBytes = std::uint64_t{kWidth} * kHeight * 3;

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::hrz
