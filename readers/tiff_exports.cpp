// SPDX-License-Identifier: MIT
// The TIFF window export of libzarn321.so, guarded at its edge (export_edge.h).
#include "export_edge.h"
#include "tiff.h"
#include "zarn.h"

namespace zarn {
namespace {

std::int32_t ReadTifFile(const char* file, int x, int y, int w, int h) {
  if (file == nullptr || *file == '\0') return ZR_EARGUMENT;
  std::unique_ptr<gdi::Bitmap> bitmap;
  const Code code = tiff::ReadTifWindow(file, x, y, w, h, bitmap);
  return Deliver(code, std::move(bitmap));
}

}  // namespace
}  // namespace zarn

extern "C" {

// hDC, hWnd, a, b and flag are accepted and not needed.
ZARN_API int32_t ReadTIF(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t x, int32_t y, int32_t w, int32_t h, int32_t flag) {
  return zarn::Guarded([&] { return zarn::ReadTifFile(file, x, y, w, h); });
}

}  // extern "C"
