// SPDX-License-Identifier: MIT
// decode_kap FILE [W H]: reads every W x H window of a BSB chart through the library's
// ReadKAP, row of windows by row of windows as the overview generator asks for them
// (2560 x 1920 by default), and drops the bitmaps. The decoder's share of an overview.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bsb.h"
#include "gdi/gdi.h"
#include "system.h"
#include "zarn.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: decode_kap FILE [W H]\n");
    return 2;
  }
  const int w = argc == 4 ? std::atoi(argv[2]) : 2560;
  const int h = argc == 4 ? std::atoi(argv[3]) : 1920;
  if (w < 1 || h < 1 || w > 32767 || h > 32767) {
    std::fprintf(stderr, "decode_kap: a window side must be 1 to 32767\n");
    return 2;
  }
  using ReadKapFn = int32_t (*)(const char*, intptr_t, intptr_t, int16_t, int16_t, int16_t,
                                int16_t, int32_t);
  std::string error;
  const auto read =
      reinterpret_cast<ReadKapFn>(platform::BindExport("libzarn322.so", "ReadKAP", &error));
  if (!read) {
    std::fprintf(stderr, "decode_kap: %s\n", error.c_str());
    return 1;
  }
  // The chart's size from its header, as the overview generator takes it.
  zarn::bsb::FileSource file;
  zarn::bsb::Header header;
  if (file.Open(argv[1]) != zarn::kOk || zarn::bsb::ReadHeader(file, header) != zarn::kOk) {
    std::fprintf(stderr, "decode_kap: %s: not a readable BSB chart\n", argv[1]);
    return 1;
  }
  int windows = 0;
  for (int y = 0; y < header.height; y += h) {
    for (int x = 0; x < header.width; x += w) {
      const gdi::Handle handle = read(argv[1], 0, 0, static_cast<int16_t>(x),
                                      static_cast<int16_t>(y), static_cast<int16_t>(w),
                                      static_cast<int16_t>(h), 1);
      if (handle <= 0) {
        std::fprintf(stderr, "decode_kap: window at %d,%d: error %d\n", x, y, handle);
        return 1;
      }
      gdi::DeleteObject(handle);
      ++windows;
    }
  }
  std::printf("%d windows\n", windows);
  return 0;
}
