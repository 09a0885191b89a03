// SPDX-License-Identifier: MIT
#include "magick_reader.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "export_edge.h"
#include "system.h"

namespace zarn::magick {
namespace {

// How many pixels one byte of a file may stand for at most, with room to spare: the
// densest encodings here repeat a whole scanline or a run of 127 bytes of 8 pixels in
// two bytes.
constexpr std::uint64_t kMaxPixelsPerByte = 8192;
// Files this small may claim any size a bitmap holds; fixed-size formats need nothing.
constexpr std::uint64_t kFreePixels = std::uint64_t{1} << 20;

const char* CoderName(Kind kind) {
  switch (kind) {
    case Kind::Art: return "ART";
    case Kind::Cut: return "CUT";
    case Kind::Wpg: return "WPG";
  }
  return "";
}

void StartMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    MagickCore::SetWarningHandler(nullptr);
    MagickCore::SetErrorHandler(nullptr);
    // ImageMagick's own bounds, in step with the bitmap's: no coder may set up a
    // picture that could not be delivered.
    MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, gdi::MaxBitmapSide);
    MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, gdi::MaxBitmapSide);
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource,
                                       static_cast<MagickCore::MagickSizeType>(
                                           gdi::MaxBitmapBytes / 4));
  });
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Sorts ImageMagick's complaint into the library's codes.
Code CodeOf(const Magick::Exception& e) {
  std::string text = e.what();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e) != nullptr ||
      Contains(text, "width or height exceeds limit") || Contains(text, "too large"))
    return ZR_ETOOLARGE;
  if (Contains(text, "end-of-file") || Contains(text, "end of file") ||
      Contains(text, "insufficient image data") || Contains(text, "unable to read"))
    return ZR_ETRUNCATED;
  if (Contains(text, "improper image header") || Contains(text, "not a ") ||
      Contains(text, "no decode delegate") || Contains(text, "negative or zero image size"))
    return ZR_EFORMAT;
  if (Contains(text, "unsupported") || Contains(text, "not supported")) return ZR_EUNSUPPORTED;
  if (dynamic_cast<const Magick::ErrorCorruptImage*>(&e) != nullptr) return ZR_ECORRUPT;
  return ZR_ECORRUPT;
}

// A file descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The name by which this process reaches a file it holds open: ImageMagick reads the
// very file that was checked, under a name that has nothing of the user's in it.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A private directory of links, for a coder that looks for a second file beside the
// first by name; removed with what it holds when it goes.
class LinkDir {
 public:
  LinkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/zarn-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~LinkDir() {
    for (const std::string& link : links_) ::unlink(link.c_str());
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  LinkDir(const LinkDir&) = delete;
  LinkDir& operator=(const LinkDir&) = delete;
  bool ok() const { return !path_.empty(); }
  // A link named `name` in the directory to the file open as `fd`; its path, or empty.
  std::string Link(const std::string& name, int fd) {
    std::string link = path_ + "/" + name;
    if (::symlink(FdPath(fd).c_str(), link.c_str()) != 0) return {};
    links_.push_back(link);
    return link;
  }

 private:
  std::string path_;
  std::vector<std::string> links_;
};

// A Dr. Halo cut-out takes its colours from the file of the same name ending in .pal
// (in any case) when there is one.
std::string PaletteBeside(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".pal";
}

void PrepareImage(Magick::Image& image) {
  image.quiet(true);
  // Only the first picture of a file that holds several.
  image.subImage(0);
  image.subRange(1);
}

}  // namespace

Code Decode(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out) {
  if (path.empty()) return ZR_EARGUMENT;
  const OwnedFd file(platform::OpenRegularFile(path));
  if (file.get() < 0) return ZR_EOPEN;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return ZR_EOPEN;
  const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
  if (fileBytes == 0) return ZR_EFORMAT;

  // What ImageMagick opens: the file itself, or for a cut-out with a palette beside it,
  // links to both under names the coder pairs.
  std::string source = FdPath(file.get());
  std::optional<OwnedFd> palette;
  std::optional<LinkDir> links;
  if (kind == Kind::Cut) {
    palette.emplace(platform::OpenRegularFile(PaletteBeside(path)));
    if (palette->get() >= 0 && links.emplace().ok()) {
      const std::string picture = links->Link("picture.cut", file.get());
      if (!picture.empty() && !links->Link("picture.pal", palette->get()).empty())
        source = picture;
    }
  }
  const std::string name = std::string(CoderName(kind)) + ":" + source;

  StartMagick();
  try {
    Magick::Image probe;
    PrepareImage(probe);
    probe.ping(name);
    const std::uint64_t width = probe.columns();
    const std::uint64_t height = probe.rows();
    if (width == 0 || height == 0) return ZR_EFORMAT;
    if (width > static_cast<std::uint64_t>(gdi::MaxBitmapSide) ||
        height > static_cast<std::uint64_t>(gdi::MaxBitmapSide) ||
        width * height * 4 > static_cast<std::uint64_t>(gdi::MaxBitmapBytes))
      return ZR_ETOOLARGE;
    if (width * height > std::max(kFreePixels, fileBytes * kMaxPixelsPerByte))
      return ZR_ETRUNCATED;

    Magick::Image image;
    PrepareImage(image);
    image.read(name);
    if (image.columns() != width || image.rows() != height) return ZR_ECORRUPT;
    if (image.matte()) {
      // Transparent parts over white, as the viewer shows every picture.
      image.backgroundColor(Magick::Color("white"));
      std::vector<Magick::Image> layers{image};
      Magick::Image flat;
      Magick::flattenImages(&flat, layers.begin(), layers.end());
      image = flat;
    }
    std::unique_ptr<gdi::Bitmap> bitmap = gdi::NewBitmapForOverwrite(
        static_cast<int>(width), static_cast<int>(height), gdi::Format::Rgb32);
    if (!bitmap) return ZR_ETOOLARGE;
    // B, G, R, A bytes are a little-endian 0xAARRGGBB; the alpha is made opaque.
    image.write(0, 0, width, height, "BGRA", Magick::CharPixel, bitmap->bits.data());
    for (int y = 0; y < bitmap->height; ++y) {
      gdi::Pixel* row = bitmap->row32(y);
      for (int x = 0; x < bitmap->width; ++x) row[x] |= 0xFF000000u;
    }
    out = std::move(bitmap);
    return kOk;
  } catch (const Magick::Exception& e) {
    return CodeOf(e);
  }
}

}  // namespace zarn::magick

// The module's entry (magick_module.h), guarded as every export is.
extern "C" __attribute__((visibility("default"))) std::int32_t ZarnMagickDecode(
    const char* path, int kind, gdi::Bitmap** bitmap) {
  return zarn::Guarded([&]() -> std::int32_t {
    if (path == nullptr || bitmap == nullptr || kind < 0 ||
        kind > static_cast<int>(zarn::magick::Kind::Wpg))
      return ZR_EARGUMENT;
    std::unique_ptr<gdi::Bitmap> out;
    const zarn::Code code =
        zarn::magick::Decode(path, static_cast<zarn::magick::Kind>(kind), out);
    if (code == zarn::kOk) *bitmap = out.release();
    return code;
  });
}
