// SPDX-License-Identifier: MIT
// The C exports of libzarn321.so; each is guarded at its edge (export_edge.h).
#include "byte_reader.h"
#include "export_edge.h"
#include "pcx.h"
#include "zarn.h"

namespace zarn {
namespace {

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
