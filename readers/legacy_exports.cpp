// SPDX-License-Identifier: MIT
// The C exports of libzarn321.so for pictures read whole: the viewer copies its window
// from the top-left corner of what they return. Each is guarded at its edge
// (export_edge.h). hDC, hWnd and the numbers after them are accepted and not needed.
#include "bmp.h"
#include "byte_reader.h"
#include "export_edge.h"
#include "gem.h"
#include "hrz.h"
#include "iff.h"
#include "magick_module.h"
#include "mac.h"
#include "msp.h"
#include "pic.h"
#include "ras.h"
#include "tga.h"
#include "zarn.h"

namespace {

// A picture that one of the library's own decoders reads from the file.
template <typename Decode>
std::int32_t ReadOwn(const char* file, Decode decode) noexcept {
  return zarn::ReadExport(file, [&](const std::string& path, auto& bitmap) {
    zarn::ByteReader in;
    if (const zarn::Code code = in.Open(path); code != zarn::kOk) return code;
    return decode(in, bitmap);
  });
}

// A picture that ImageMagick reads.
std::int32_t ReadMagick(const char* file, zarn::magick::Kind kind) noexcept {
  return zarn::ReadExport(file, [&](const std::string& path, auto& bitmap) {
    return zarn::magick::DecodeThroughModule(path, kind, bitmap);
  });
}

}  // namespace

extern "C" {

ZARN_API int32_t ReadBMP(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::bmp::Decode);
}

ZARN_API int32_t ReadIMG(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::gem::Decode);
}

ZARN_API int32_t ReadIFF(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::iff::Decode);
}

ZARN_API int32_t ReadMSP(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t) {
  return ReadOwn(file, zarn::msp::Decode);
}

ZARN_API int32_t ReadPIC(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::pic::Decode);
}

ZARN_API int32_t ReadART(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t) {
  return ReadMagick(file, zarn::magick::Kind::Art);
}

ZARN_API int32_t ReadCUT(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadMagick(file, zarn::magick::Kind::Cut);
}

ZARN_API int32_t ReadHRZ(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::hrz::Decode);
}

ZARN_API int32_t ReadMAC(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t) {
  return ReadOwn(file, zarn::mac::Decode);
}

ZARN_API int32_t ReadRAS(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::ras::Decode);
}

ZARN_API int32_t ReadTGA(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadOwn(file, zarn::tga::Decode);
}

ZARN_API int32_t ReadWPG(const char* file, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) {
  return ReadMagick(file, zarn::magick::Kind::Wpg);
}

}  // extern "C"
