// SPDX-License-Identifier: MIT
// decode_tif [--serial | --plain] FILE [W H]: reads a TIFF as the DRG overview does, in
// windows W pixels wide (17920 by default, wider than most charts) and H rows high (240)
// down the left edge, through the library's ReadTIF, and drops the bitmaps.
//   --serial  the same windows through the reader without its helper thread;
//   --plain   the yardstick: every strip or tile of the file decoded once, in order, by
//             libtiff alone on one thread (TIFFReadEncodedStrip / TIFFReadEncodedTile).
#include <tiffio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "system.h"
#include "tiff.h"
#include "zarn.h"

namespace {

int Plain(const char* path) {
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return 1;
  const bool tiled = TIFFIsTiled(tif);
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)));
  for (std::uint32_t i = 0; i < blocks; ++i) {
    const tmsize_t n = tiled ? TIFFReadEncodedTile(tif, i, buffer.data(), -1)
                             : TIFFReadEncodedStrip(tif, i, buffer.data(), -1);
    if (n < 0) {
      std::fprintf(stderr, "decode_tif: block %u fails\n", i);
      return 1;
    }
  }
  TIFFClose(tif);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%u blocks in %.1f ms\n", blocks, took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool serial = arg < argc && std::strcmp(argv[arg], "--serial") == 0;
  const bool plain = arg < argc && std::strcmp(argv[arg], "--plain") == 0;
  if (serial || plain) ++arg;
  if (argc - arg != 1 && argc - arg != 3) {
    std::fprintf(stderr, "usage: decode_tif [--serial | --plain] FILE [W H]\n");
    return 2;
  }
  const char* path = argv[arg];
  if (plain) return Plain(path);
  const int w = argc - arg == 3 ? std::atoi(argv[arg + 1]) : 17920;
  const int h = argc - arg == 3 ? std::atoi(argv[arg + 2]) : 240;
  if (w < 1 || h < 1) {
    std::fprintf(stderr, "decode_tif: a window side must be positive\n");
    return 2;
  }

  // The image's size, as the overview generator takes it from the DRG information.
  zarn::tiff::Image image;
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0 || image.Open(fd) != zarn::kOk) {
    std::fprintf(stderr, "decode_tif: %s: not a readable TIFF\n", path);
    return 1;
  }
  const auto height = static_cast<int>(image.layout().height);

  using ReadTifFn = int32_t (*)(const char*, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, int32_t);
  ReadTifFn read = nullptr;
  if (!serial) {
    std::string error;
    read = reinterpret_cast<ReadTifFn>(platform::BindExport("libzarn321.so", "ReadTIF", &error));
    if (!read) {
      std::fprintf(stderr, "decode_tif: %s\n", error.c_str());
      return 1;
    }
  }
  image.SetParallelBytes(std::numeric_limits<std::uint64_t>::max());
  int windows = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int y = 0; y < height; y += h) {
    int code = 0;
    if (serial) {
      std::unique_ptr<gdi::Bitmap> bitmap;
      code = image.ReadWindow(0, y, w, h, bitmap);
    } else {
      code = read(path, 0, 0, 0, 0, 0, y, w, h, 1);
      if (code > 0) gdi::DeleteObject(code);
    }
    if (code < 0) {
      std::fprintf(stderr, "decode_tif: window at 0,%d: error %d\n", y, code);
      return 1;
    }
    ++windows;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%d windows in %.1f ms\n", windows, took.count());
  return 0;
}
