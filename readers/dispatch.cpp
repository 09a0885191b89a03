// SPDX-License-Identifier: MIT
#include "dispatch.h"

#include <array>

#include "system.h"
#include "text.h"
#include "zarn.h"

namespace zarn::dispatch {
namespace {

constexpr const char* k321 = "libzarn321.so";
constexpr const char* k322 = "libzarn322.so";

// Tested in this order; the first match wins.
constexpr std::array kTable = {
    Entry{"gif", Route::PlatformLoader},
    Entry{"jpg", Route::PlatformLoader},
    Entry{"wmf", Route::PlatformLoader},
    Entry{"emf", Route::PlatformLoader},
    Entry{"bmp", Route::Reader, k321, "ReadBMP", Shape::Picture5},
    Entry{"dib", Route::Reader, k321, "ReadBMP", Shape::Picture5},
    Entry{"rle", Route::Reader, k321, "ReadBMP", Shape::Picture5},
    Entry{"pcx", Route::Reader, k321, "ReadPCX", Shape::Pcx},
    Entry{"art", Route::Reader, k321, "ReadART", Shape::Picture4},
    Entry{"cut", Route::Reader, k321, "ReadCUT", Shape::Picture5},
    Entry{"gem", Route::Reader, k321, "ReadIMG", Shape::Picture5},
    Entry{"hrz", Route::Reader, k321, "ReadHRZ", Shape::Picture5},
    Entry{"kap", Route::Reader, k322, "ReadKAP", Shape::Kap},
    Entry{"iff", Route::Reader, k321, "ReadIFF", Shape::Picture5},
    Entry{"img", Route::Reader, k321, "ReadIMG", Shape::Picture5},
    Entry{"mac", Route::Reader, k321, "ReadMAC", Shape::Picture4},
    Entry{"msp", Route::Reader, k321, "ReadMSP", Shape::Picture4},
    Entry{"pic", Route::Reader, k321, "ReadPIC", Shape::Picture5},
    Entry{"ras", Route::Reader, k321, "ReadRAS", Shape::Picture5},
    Entry{"tga", Route::Reader, k321, "ReadTGA", Shape::Picture5},
    Entry{"tif", Route::Reader, k321, "ReadTIF", Shape::Tif},
    Entry{"wpg", Route::Reader, k321, "ReadWPG", Shape::Picture5},
};
constexpr Entry kNoReader{"", Route::NoReader};

using Picture4Fn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t);
using Picture5Fn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using PcxFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                               std::int32_t, std::int16_t, std::int16_t, std::int32_t);
using KapFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int16_t,
                               std::int16_t, std::int16_t, std::int16_t, std::int32_t);
using TifFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                               std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t, std::int32_t);

std::int16_t Narrow(std::int32_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

std::string FormatKey(std::string_view fileName) {
  const std::string_view tail = fileName.size() > 3 ? fileName.substr(fileName.size() - 3) : fileName;
  const std::string_view rest = tail.size() > 1 ? tail.substr(1) : std::string_view();
  if (rest < "99") return "pcx";
  return platform::AsciiLower(std::string(tail));
}

const Entry& Find(std::string_view key) {
  for (const Entry& e : kTable)
    if (e.key == key) return e;
  return kNoReader;
}

Call Read(const Entry& entry, const std::string& path, std::intptr_t hDC, std::intptr_t hWnd,
          std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  Call call;
  if (entry.route != Route::Reader) {
    call.result = ZR_ENOREADER;
    return call;
  }
  std::string error;
  void* address = platform::BindExportOnce(entry.library, entry.exportName, &error);
  if (!address) {
    call.result = ZR_ENOREADER;
    call.problem = std::string("the reader library ") + entry.library + " cannot be used: " + error;
    return call;
  }
  const char* file = path.c_str();
  switch (entry.shape) {
    case Shape::Picture4:
      call.result = reinterpret_cast<Picture4Fn>(address)(file, hDC, hWnd, 0, 0, 0, 1);
      break;
    case Shape::Picture5:
      call.result = reinterpret_cast<Picture5Fn>(address)(file, hDC, hWnd, 0, 0, 0, 0, 1);
      break;
    case Shape::Pcx:
      call.result = reinterpret_cast<PcxFn>(address)(file, hDC, hWnd, 0, 0, 0, 0, 1);
      break;
    case Shape::Kap:
      call.result = reinterpret_cast<KapFn>(address)(file, hDC, hWnd, Narrow(x), Narrow(y),
                                                     Narrow(w), Narrow(h), 0);
      break;
    case Shape::Tif:
      call.result = reinterpret_cast<TifFn>(address)(file, hDC, hWnd, 0, 0, x, y, w, h, 1);
      break;
    case Shape::None:
      call.result = ZR_ENOREADER;
      break;
  }
  return call;
}

}  // namespace zarn::dispatch
