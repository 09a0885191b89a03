// SPDX-License-Identifier: MIT
// The C exports of libzarn322.so; each is guarded at its edge (export_edge.h).
#include "bsb_cache.h"
#include "export_edge.h"
#include "zarn.h"

extern "C" {

ZARN_API int32_t ReadKAP(const char* file, intptr_t hDC, intptr_t hWnd, int16_t x, int16_t y,
                         int16_t w, int16_t h, int32_t flag) {
  return zarn::ReadExport(file, [&](const std::string& path, auto& bitmap) {
    return zarn::bsb::ReadKapWindow(path, x, y, w, h, bitmap);
  });
}

}  // extern "C"
