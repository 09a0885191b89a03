// SPDX-License-Identifier: MIT
// What every C export of the reader libraries does at its edge: no exception crosses it
// (std::bad_alloc becomes ZR_ENOMEM, anything else ZR_EINTERNAL), and a decoded bitmap
// goes into the gdi table, whose handle the caller then owns.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "codes.h"
#include "gdi/gdi.h"

namespace zarn {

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

inline std::int32_t Deliver(Code code, std::unique_ptr<gdi::Bitmap> bitmap) {
  if (code != kOk) return code;
  const gdi::Handle handle = gdi::AddBitmap(std::move(bitmap));
  return handle > 0 ? handle : ZR_EINTERNAL;
}

// A window reader's export: a null or empty path is refused, `read(path, bitmap)` reads,
// and its bitmap is delivered, all behind the guard.
template <typename Read>
std::int32_t ReadExport(const char* file, Read read) noexcept {
  return Guarded([&]() -> std::int32_t {
    if (file == nullptr || *file == '\0') return ZR_EARGUMENT;
    std::unique_ptr<gdi::Bitmap> bitmap;
    const Code code = read(std::string(file), bitmap);
    return Deliver(code, std::move(bitmap));
  });
}

}  // namespace zarn
