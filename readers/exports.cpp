// SPDX-License-Identifier: MIT
// The C exports of libzarn321.so. Each one catches every exception at its edge:
// std::bad_alloc becomes ZR_ENOMEM, anything else ZR_EINTERNAL.
#include <new>

#include "byte_reader.h"
#include "pcx.h"
#include "zarn.h"

namespace zarn {
namespace {

template <typename Body>
std::int32_t Guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ZR_ENOMEM;
  } catch (...) {
    return ZR_EINTERNAL;
  }
}

// A decoded bitmap handed to the gdi table: the caller owns the handle.
std::int32_t Deliver(Code code, std::unique_ptr<gdi::Bitmap> bitmap) {
  if (code != kOk) return code;
  const gdi::Handle handle = gdi::AddBitmap(std::move(bitmap));
  return handle > 0 ? handle : ZR_EINTERNAL;
}

std::int32_t ReadPcxFile(const char* file) {
  if (file == nullptr || *file == '\0') return ZR_EARGUMENT;
  ByteReader in;
  if (const Code code = in.Open(file); code != kOk) return code;
  std::unique_ptr<gdi::Bitmap> bitmap;
  const Code code = pcx::Decoder(in).Decode(bitmap);
  return Deliver(code, std::move(bitmap));
}

}  // namespace
}  // namespace zarn

extern "C" {

// The whole picture, whatever x and y say: they are where a tile lies in the caller's
// chart, and the caller places the bitmap there itself. hDC, hWnd, a, b and flag are
// accepted and not needed.
ZARN_API int32_t ReadPCX(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int16_t x, int16_t y, int32_t flag) {
  return zarn::Guarded([&] { return zarn::ReadPcxFile(file); });
}

}  // extern "C"
