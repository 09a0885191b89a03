// SPDX-License-Identifier: MIT
#include "magick_module.h"

#include <dlfcn.h>

#include <mutex>

namespace zarn::magick {
namespace {

ModuleDecode* LoadModule() {
  static std::once_flag once;
  static ModuleDecode* entry = nullptr;
  std::call_once(once, [] {
    // The directory of the library this function is part of.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadModule), &info) == 0 || info.dli_fname == nullptr)
      return;
    std::string dir = info.dli_fname;
    const auto slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    void* module = ::dlopen((dir + "/" + kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return;
    entry = reinterpret_cast<ModuleDecode*>(::dlsym(module, kModuleEntry));
  });
  return entry;
}

}  // namespace

Code DecodeThroughModule(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out) {
  ModuleDecode* decode = LoadModule();
  if (decode == nullptr) return ZR_EINTERNAL;
  gdi::Bitmap* bitmap = nullptr;
  const Code code = decode(path.c_str(), static_cast<int>(kind), &bitmap);
  if (code == kOk && bitmap != nullptr) out.reset(bitmap);
  return code == kOk && bitmap == nullptr ? ZR_EINTERNAL : code;
}

}  // namespace zarn::magick
