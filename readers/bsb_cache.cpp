// SPDX-License-Identifier: MIT
#include "bsb_cache.h"

namespace zarn::bsb {

Code ReadKapWindow(const std::string& path, int x, int y, int w, int h,
                   std::unique_ptr<gdi::Bitmap>& out) {
  if (w < 1 || h < 1) return ZR_EARGUMENT;
  FileSource file;
  if (const Code code = file.Open(path); code != kOk) return code;
  KeptFile<Chart>& current = ThreadKept<Chart>();
  if (!current.decoder || !(current.identity == file.identity())) {
    current.decoder.reset();  // its band's memory goes before the next chart takes any
    auto chart = std::make_unique<Chart>();
    if (const Code code = chart->Open(file); code != kOk) return code;
    current.decoder = std::move(chart);
    current.identity = file.identity();
  }
  try {
    return current.decoder->ReadWindow(file, x, y, w, h, out);
  } catch (...) {
    // Memory ran out half-way: the chart's state is not to be trusted any more.
    current.decoder.reset();
    throw;
  }
}

}  // namespace zarn::bsb
