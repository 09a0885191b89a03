// SPDX-License-Identifier: MIT
// rasterwin FILE X Y W H OUT.bmp
//
// Reads FILE through the reader library beside this program, choosing the reader by
// the file's name as the viewer does, and saves the W x H window whose top-left pixel
// is (X, Y) as a 24-bit BMP. What lies beyond the picture's edge is white.
//
// Exit codes: 0 done, 1 bad arguments, 2 no reader for this kind of file, 3 the
// library or its export cannot be loaded, 4 the reader failed, 5 OUT.bmp not written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch.h"
#include "gdi/gdi.h"
#include "system.h"
#include "text.h"

namespace {

namespace dispatch = zarn::dispatch;

using StrErrorFn = const char* (*)(std::int32_t);

struct Args {
  std::string file;
  int x = 0, y = 0, width = 0, height = 0;
  std::string out;
};

void Usage() {
  std::fputs(
      "usage: rasterwin FILE X Y W H OUT.bmp\n"
      "  Reads FILE with the reader library beside this program and saves the W x H\n"
      "  window at X, Y (pixels from the top-left corner; beyond the edge is white)\n"
      "  as a 24-bit BMP. W and H are positive; X and Y may be negative.\n",
      stderr);
}

bool ParseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseArgs(int argc, char** argv, Args& args) {
  if (argc != 7) return false;
  args.file = argv[1];
  args.out = argv[6];
  return !args.file.empty() && !args.out.empty() && ParseInt(argv[2], args.x) &&
         ParseInt(argv[3], args.y) && ParseInt(argv[4], args.width) &&
         ParseInt(argv[5], args.height) && args.width > 0 && args.height > 0;
}

// The window of `source` at (x, y) in a new white Rgb32 bitmap.
std::unique_ptr<gdi::Bitmap> CopyWindow(const gdi::Bitmap& source, const Args& a) {
  auto window = gdi::NewBitmap(a.width, a.height, gdi::Format::Rgb32);
  if (!window) return nullptr;
  const std::int64_t x0 = std::max<std::int64_t>(a.x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{a.x} + a.width, source.width);
  const std::int64_t y0 = std::max<std::int64_t>(a.y, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{a.y} + a.height, source.height);
  for (std::int64_t sy = y0; sy < y1; ++sy) {
    gdi::Pixel* row = window->row32(static_cast<int>(sy - a.y));
    for (std::int64_t sx = x0; sx < x1; ++sx)
      row[sx - a.x] = source.at(static_cast<int>(sx), static_cast<int>(sy));
  }
  return window;
}

int Run(const Args& args) {
  const dispatch::Entry& entry = dispatch::Find(dispatch::FormatKey(args.file));
  if (entry.route == dispatch::Route::PlatformLoader) {
    std::fprintf(stderr, "rasterwin: %s: this kind of picture is read by the viewer's picture loader, "
                 "not by the reader library\n", args.file.c_str());
    return 2;
  }
  if (entry.route == dispatch::Route::NoReader) {
    std::fprintf(stderr, "rasterwin: %s: no reader for this kind of file\n", args.file.c_str());
    return 2;
  }

  const dispatch::Call call =
      dispatch::Read(entry, args.file, 0, 0, args.x, args.y, args.width, args.height);
  if (!call.problem.empty()) {
    std::fprintf(stderr, "rasterwin: %s\n", call.problem.c_str());
    return 3;
  }
  const std::int32_t result = call.result;
  if (result <= 0) {
    auto strError = reinterpret_cast<StrErrorFn>(platform::BindExport(entry.library, "ZarnStrError"));
    std::fprintf(stderr, "rasterwin: %s: %s (code %d)\n", args.file.c_str(),
                 strError != nullptr ? strError(result) : "the reader failed", result);
    return 4;
  }
  const std::shared_ptr<gdi::Bitmap> picture = gdi::GetBitmap(result);
  gdi::DeleteObject(result);
  if (!picture) {
    std::fprintf(stderr, "rasterwin: %s: the reader returned no bitmap\n", args.file.c_str());
    return 4;
  }

  // A windowed reader delivers the window itself; the others their whole picture.
  Args at = args;
  if (entry.windowed()) at.x = at.y = 0;
  const auto window = CopyWindow(*picture, at);
  if (!window) {
    std::fprintf(stderr, "rasterwin: a %d x %d window is larger than a bitmap may be\n",
                 args.width, args.height);
    return 1;
  }
  std::string error;
  if (!gdi::SaveBmp(*window, args.out, &error)) {
    std::fprintf(stderr, "rasterwin: cannot write %s: %s\n", args.out.c_str(), error.c_str());
    return 5;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) {
    Usage();
    return 1;
  }
  try {
    return Run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("rasterwin: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rasterwin: %s\n", e.what());
  }
  return 4;
}
