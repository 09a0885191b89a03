// SPDX-License-Identifier: MIT
// MacPaint pictures, read whole into a new bitmap.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::mac {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::mac
