// SPDX-License-Identifier: MIT
// The TIFF window export of libzarn321.so (being written).
#include "export_edge.h"
#include "zarn.h"

extern "C" {
ZARN_API int32_t ReadTIF(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t x, int32_t y, int32_t w, int32_t h, int32_t flag) {
  return ZR_EUNSUPPORTED;
}
}
