// SPDX-License-Identifier: MIT
#include "magick_reader.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "byte_reader.h"

namespace zarn::magick {
namespace {

// The largest file read into memory; the formats read here hold far less.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;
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
    case Kind::Hrz: return "HRZ";
    case Kind::Mac: return "MAC";
    case Kind::Ras: return "SUN";
    case Kind::Tga: return "TGA";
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

Code ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  ByteReader in;
  if (const Code code = in.Open(path); code != kOk) return code;
  if (in.size() > kMaxFileBytes) return ZR_ETOOLARGE;
  if (in.size() == 0) return ZR_EFORMAT;
  bytes.resize(static_cast<std::size_t>(in.size()));
  if (!in.Read(bytes)) return in.error();
  return kOk;
}

// A Dr. Halo cut-out takes its colours from the file of the same name ending in .pal
// (in any case), when there is one.
std::string PaletteBeside(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  const std::string stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? path
          : path.substr(0, dot);
  return stem + ".pal";
}

void PrepareImage(Magick::Image& image, Kind kind) {
  image.quiet(true);
  image.magick(CoderName(kind));
  // Only the first picture of a file that holds several.
  image.subImage(0);
  image.subRange(1);
}

}  // namespace

Code Decode(const std::string& path, Kind kind, std::unique_ptr<gdi::Bitmap>& out) {
  std::vector<std::uint8_t> bytes;
  if (const Code code = ReadWholeFile(path, bytes); code != kOk) return code;
  StartMagick();
  try {
    const Magick::Blob blob(bytes.data(), bytes.size());
    Magick::Image probe;
    PrepareImage(probe, kind);
    probe.ping(blob);
    const std::uint64_t width = probe.columns();
    const std::uint64_t height = probe.rows();
    if (width == 0 || height == 0) return ZR_EFORMAT;
    if (width > static_cast<std::uint64_t>(gdi::MaxBitmapSide) ||
        height > static_cast<std::uint64_t>(gdi::MaxBitmapSide) ||
        width * height * 4 > static_cast<std::uint64_t>(gdi::MaxBitmapBytes))
      return ZR_ETOOLARGE;
    if (width * height > std::max(kFreePixels, bytes.size() * kMaxPixelsPerByte))
      return ZR_ETRUNCATED;

    Magick::Image image;
    PrepareImage(image, kind);
    image.read(blob);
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
