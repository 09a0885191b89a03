// SPDX-License-Identifier: MIT
// The TIFF window export of libzarn321.so, guarded at its edge (export_edge.h).
#include "export_edge.h"
#include "tiff.h"
#include "zarn.h"

extern "C" {

// hDC, hWnd, a, b and flag are accepted and not needed.
ZARN_API int32_t ReadTIF(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t x, int32_t y, int32_t w, int32_t h, int32_t flag) {
  return zarn::ReadExport(file, [&](const std::string& path, auto& bitmap) {
    return zarn::tiff::ReadTifWindow(path, x, y, w, h, bitmap);
  });
}

}  // extern "C"
