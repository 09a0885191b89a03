// SPDX-License-Identifier: MIT
// The C exports of libzarn322.so; each is guarded at its edge (export_edge.h).
#include "bsb_cache.h"
#include "export_edge.h"
#include "zarn.h"

namespace zarn {
namespace {

std::int32_t ReadKapFile(const char* file, int x, int y, int w, int h) {
  if (file == nullptr || *file == '\0') return ZR_EARGUMENT;
  std::unique_ptr<gdi::Bitmap> bitmap;
  const Code code = bsb::ReadKapWindow(file, x, y, w, h, bitmap);
  return Deliver(code, std::move(bitmap));
}

}  // namespace
}  // namespace zarn

extern "C" {

ZARN_API int32_t ReadKAP(const char* file, intptr_t hDC, intptr_t hWnd, int16_t x, int16_t y,
                         int16_t w, int16_t h, int32_t flag) {
  return zarn::Guarded([&] { return zarn::ReadKapFile(file, x, y, w, h); });
}

}  // extern "C"
