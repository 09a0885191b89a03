// SPDX-License-Identifier: MIT
// decode_tiles FILE...: reads every file through the library's ReadPCX and drops the
// bitmap. The benchmark's yardstick: what decoding a chart's tiles costs on its own.
#include <cstdio>
#include <string>

#include "gdi/gdi.h"
#include "system.h"
#include "zarn.h"

int main(int argc, char** argv) {
  using ReadPcxFn = int32_t (*)(const char*, intptr_t, intptr_t, int32_t, int32_t, int16_t,
                                int16_t, int32_t);
  std::string error;
  const auto read =
      reinterpret_cast<ReadPcxFn>(platform::BindExport("libzarn321.so", "ReadPCX", &error));
  if (!read) {
    std::fprintf(stderr, "decode_tiles: %s\n", error.c_str());
    return 1;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const gdi::Handle h = read(argv[i], 0, 0, 0, 0, 0, 0, 1);
    if (h <= 0) ++failed;
    gdi::DeleteObject(h);
  }
  if (failed) std::fprintf(stderr, "decode_tiles: %d files not read\n", failed);
  return failed ? 1 : 0;
}
