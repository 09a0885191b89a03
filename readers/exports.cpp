// SPDX-License-Identifier: MIT
// The C exports of libzarn321.so; each is guarded at its edge (export_edge.h).
#include "byte_reader.h"
#include "export_edge.h"
#include "pcx.h"
#include "zarn.h"

extern "C" {

// The whole picture, whatever x and y say: they are where a tile lies in the caller's
// chart, and the caller places the bitmap there itself. hDC, hWnd, a, b and flag are
// accepted and not needed.
ZARN_API int32_t ReadPCX(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int16_t x, int16_t y, int32_t flag) {
  return zarn::ReadExport(file, [](const std::string& path, auto& bitmap) {
    zarn::ByteReader in;
    if (const zarn::Code code = in.Open(path); code != zarn::kOk) return code;
    return zarn::pcx::Decoder(in).Decode(bitmap);
  });
}

}  // extern "C"
