// SPDX-License-Identifier: MIT
// The ImageMagick reader lives in its own module, libzarn321magick.so beside
// libzarn321.so, loaded on the first picture that needs it: the programs that never read
// such a picture (the generators, rasterwin on a chart) do not pay for loading
// ImageMagick.
#pragma once

#include <memory>
#include <string>

#include "codes.h"
#include "gdi/gdi.h"
#include "magick_reader.h"

namespace zarn::magick {

// The module's one entry: magick::Decode behind a C name. On kOk *bitmap is a new
// bitmap that the caller owns.
extern "C" using ModuleDecode = std::int32_t(const char* path, int kind, gdi::Bitmap** bitmap);
inline constexpr const char* kModuleName = "libzarn321magick.so";
inline constexpr const char* kModuleEntry = "ZarnMagickDecode";

// Loads the module from the directory of the library that holds this code (once) and
// decodes through it; ZR_EINTERNAL when the module cannot be loaded.
Code DecodeThroughModule(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::magick
