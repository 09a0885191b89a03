// SPDX-License-Identifier: MIT
// The C exports of libzarn322.so. Each one catches every exception at its edge:
// std::bad_alloc becomes ZR_ENOMEM, anything else ZR_EINTERNAL.
#include <new>

#include "bsb_cache.h"
#include "zarn.h"

namespace zarn {
namespace {

std::int32_t ReadKapFile(const char* file, int x, int y, int w, int h) {
  if (file == nullptr || *file == '\0' || w < 1 || h < 1) return ZR_EARGUMENT;
  std::unique_ptr<gdi::Bitmap> bitmap;
  if (const Code code = bsb::ReadKapWindow(file, x, y, w, h, bitmap); code != kOk) return code;
  const gdi::Handle handle = gdi::AddBitmap(std::move(bitmap));
  return handle > 0 ? handle : ZR_EINTERNAL;
}

}  // namespace
}  // namespace zarn

extern "C" {

ZARN_API int32_t ReadKAP(const char* file, intptr_t hDC, intptr_t hWnd, int16_t x, int16_t y,
                         int16_t w, int16_t h, int32_t flag) {
  try {
    return zarn::ReadKapFile(file, x, y, w, h);
  } catch (const std::bad_alloc&) {
    return ZR_ENOMEM;
  } catch (...) {
    return ZR_EINTERNAL;
  }
}

}  // extern "C"
