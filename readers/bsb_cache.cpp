// SPDX-License-Identifier: MIT
#include "bsb_cache.h"

namespace zarn::bsb {
namespace {

struct ThreadChart {
  FileIdentity identity;
  std::unique_ptr<Chart> chart;
};

ThreadChart& Current() {
  thread_local ThreadChart current;
  return current;
}

}  // namespace

Code ReadKapWindow(const std::string& path, int x, int y, int w, int h,
                   std::unique_ptr<gdi::Bitmap>& out) {
  if (w < 1 || h < 1) return ZR_EARGUMENT;
  FileSource file;
  if (const Code code = file.Open(path); code != kOk) return code;
  ThreadChart& current = Current();
  if (!current.chart || !(current.identity == file.identity())) {
    current.chart.reset();  // its band's memory goes before the next chart takes any
    auto chart = std::make_unique<Chart>();
    if (const Code code = chart->Open(file); code != kOk) return code;
    current.chart = std::move(chart);
    current.identity = file.identity();
  }
  try {
    return current.chart->ReadWindow(file, x, y, w, h, out);
  } catch (...) {
    // Memory ran out half-way: the chart's state is not to be trusted any more.
    current.chart.reset();
    throw;
  }
}

}  // namespace zarn::bsb
