// SPDX-License-Identifier: MIT
// Microsoft Paint pictures, read whole into a new bitmap.
#pragma once

#include <memory>

#include "byte_reader.h"
#include "gdi/gdi.h"

namespace zarn::msp {

// kOk with the whole picture in `out`, or a ZR_ code with `out` untouched.
Code Decode(ByteReader& in, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::msp
