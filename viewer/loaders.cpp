// SPDX-License-Identifier: MIT
#include "loaders.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <vector>

#include <Magick++.h>
#include <emf2svg.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "system.h"

namespace viewer {
namespace {

LoadedPicture Failure(std::string why) { return LoadedPicture{nullptr, std::move(why)}; }

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// True when a picture of this size may be made; otherwise `error` says why not.
bool SizeAllowed(std::int64_t width, std::int64_t height, std::string& error) {
  if (width < 1 || height < 1) {
    error = "picture has no size (" + SizeText(width, height) + ")";
    return false;
  }
  if (width > gdi::MaxBitmapSide || height > gdi::MaxBitmapSide ||
      width * height * 4 > gdi::MaxBitmapBytes) {
    error = "picture too large (" + SizeText(width, height) + ")";
    return false;
  }
  return true;
}

// The whole file, when it is a regular file no larger than the largest bitmap.
bool ReadWholeFile(const std::string& path, std::vector<char>& data, std::string& error) {
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) {
    // EINVAL is how a FIFO, a device or a socket is refused.
    error = errno == EINVAL ? std::string("not a regular file")
                            : "cannot open the file: " + platform::ErrorText(errno);
    return false;
  }
  data.clear();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read the file: " + platform::ErrorText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (static_cast<std::int64_t>(data.size()) + n > gdi::MaxBitmapBytes) {
      error = "file too large";
      ::close(fd);
      return false;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (data.empty()) {
    error = "empty file";
    return false;
  }
  return true;
}

std::uint32_t Le32(const std::vector<char>& d, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(d[at + i]);
  return v;
}
std::uint16_t Le16(const std::vector<char>& d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[at]) |
                                    static_cast<std::uint8_t>(d[at + 1]) << 8);
}

bool StartsWith(const std::vector<char>& d, std::string_view prefix) {
  return d.size() >= prefix.size() && std::memcmp(d.data(), prefix.data(), prefix.size()) == 0;
}

// A bitmap of the image's size holding its pixels; the image is RGB32 (opaque).
LoadedPicture FromRgb32(const QImage& image) {
  std::string error;
  if (!SizeAllowed(image.width(), image.height(), error)) return Failure(error);
  std::shared_ptr<gdi::Bitmap> bitmap =
      gdi::NewBitmapForOverwrite(image.width(), image.height(), gdi::Format::Rgb32);
  if (!bitmap)
    return Failure("picture too large (" + SizeText(image.width(), image.height()) + ")");
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap->row(y), image.constScanLine(y), bitmap->stride());
  return LoadedPicture{std::move(bitmap), {}};
}

// The image with its transparent parts put over white, as RGB32.
QImage OverWhite(const QImage& image) {
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QImage out(argb.size(), QImage::Format_RGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const unsigned a = qAlpha(src[x]);
      const auto mix = [a](unsigned c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      dst[x] = qRgb(mix(qRed(src[x])), mix(qGreen(src[x])), mix(qBlue(src[x])));
    }
  }
  return out;
}

// GIF and JPEG through Qt's image reader.
LoadedPicture LoadWithQt(const std::vector<char>& data, const char* format, const char* kind) {
  QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  // Qt refuses pictures past its own limit; ours is the larger, and checked first.
  reader.setAllocationLimit(static_cast<int>(gdi::MaxBitmapBytes >> 20) + 1);
  if (!reader.canRead()) return Failure(std::string("not a ") + kind + " picture");
  const QSize size = reader.size();
  std::string error;
  if (size.isValid() && !SizeAllowed(size.width(), size.height(), error)) return Failure(error);
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    const std::string why = reader.errorString().toStdString();
    return Failure(std::string("cannot decode the ") + kind + " picture" +
                   (why.empty() ? "" : ": " + why));
  }
  return FromRgb32(OverWhite(image));
}

// ImageMagick's message without the program's name before it, the place in
// ImageMagick's source it came from, or an empty name of the file it read ("`'").
std::string MagickMessage(const std::exception& e) {
  std::string text = e.what();
  const auto at = text.find(" @ ");
  if (at != std::string::npos) text.erase(at);
  const auto colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text.erase(0, colon + 2);
  const std::string_view noName = " `'";
  if (text.size() >= noName.size() &&
      text.compare(text.size() - noName.size(), noName.size(), noName) == 0)
    text.erase(text.size() - noName.size());
  return text;
}

std::once_flag magickOnce;
std::mutex wmfMutex;

// Windows metafiles through ImageMagick, which hands them to libwmf.
LoadedPicture LoadWmf(const std::vector<char>& data) {
  // A placeable metafile starts with its key; a plain one with its type (1 in memory,
  // 2 on disk) and a header of nine words.
  const bool placeable = data.size() >= 22 && Le32(data, 0) == 0x9AC6CDD7u;
  const bool plain = data.size() >= 18 && (Le16(data, 0) == 1 || Le16(data, 0) == 2) &&
                     Le16(data, 2) == 9;
  if (!placeable && !plain) return Failure("not a Windows metafile");

  std::call_once(magickOnce, [] {
    Magick::InitializeMagick(nullptr);
    MagickCore::SetWarningHandler(nullptr);
  });
  std::lock_guard<std::mutex> lock(wmfMutex);
  try {
    const Magick::Blob blob(data.data(), data.size());
    // The size first, so that an absurd one is refused before anything is drawn.
    Magick::Image probe;
    probe.quiet(true);
    probe.magick("WMF");
    probe.ping(blob);
    std::string error;
    if (!SizeAllowed(static_cast<std::int64_t>(probe.columns()),
                     static_cast<std::int64_t>(probe.rows()), error))
      return Failure(error);

    Magick::Image image;
    image.quiet(true);
    image.magick("WMF");
    image.read(blob);
    image.backgroundColor(Magick::Color("white"));
    std::list<Magick::Image> layers{image};
    Magick::Image flat;
    Magick::flattenImages(&flat, layers.begin(), layers.end());
    const auto width = static_cast<std::int64_t>(flat.columns());
    const auto height = static_cast<std::int64_t>(flat.rows());
    if (!SizeAllowed(width, height, error)) return Failure(error);
    std::shared_ptr<gdi::Bitmap> bitmap = gdi::NewBitmapForOverwrite(
        static_cast<int>(width), static_cast<int>(height), gdi::Format::Rgb32);
    if (!bitmap) return Failure("picture too large (" + SizeText(width, height) + ")");
    // B, G, R, A bytes are a little-endian 0xAARRGGBB; the alpha is made opaque.
    flat.write(0, 0, flat.columns(), flat.rows(), "BGRA", Magick::CharPixel,
               bitmap->bits.data());
    for (int y = 0; y < bitmap->height; ++y) {
      gdi::Pixel* row = bitmap->row32(y);
      for (int x = 0; x < bitmap->width; ++x) row[x] |= 0xFF000000u;
    }
    return LoadedPicture{std::move(bitmap), {}};
  } catch (const std::exception& e) {
    return Failure("cannot read the Windows metafile: " + MagickMessage(e));
  }
}

std::mutex emfMutex;

using Emf2SvgCall = int (*)(char*, std::size_t, char**, std::size_t*, generatorOptions*);

// libemf2svg is loaded here, privately, rather than linked: the libuemf it brings in
// exports names that libwmf uses for its own functions (wmf_free...), and once in the
// process's global scope they would be called in place of libwmf's.
Emf2SvgCall Emf2Svg(std::string& error) {
  static std::once_flag once;
  static Emf2SvgCall call = nullptr;
  static std::string why;
  std::call_once(once, [] {
    for (const char* name : {"libemf2svg.so.1", "libemf2svg.so"}) {
      void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) {
        if (why.empty()) why = ::dlerror();
        continue;
      }
      call = reinterpret_cast<Emf2SvgCall>(::dlsym(library, "emf2svg"));
      if (call == nullptr) why = "libemf2svg has no emf2svg";
      break;
    }
  });
  if (call == nullptr) error = "cannot load libemf2svg: " + why;
  return call;
}

// Enhanced metafiles: libemf2svg makes SVG of them, which Qt SVG draws.
LoadedPicture LoadEmf(std::vector<char>& data) {
  // The header record: type 1, at least 88 bytes long, " EMF" at offset 40.
  if (data.size() < 88 || Le32(data, 0) != 1 || Le32(data, 4) < 88 ||
      Le32(data, 40) != 0x464D4520u)
    return Failure("not an enhanced metafile");
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return Failure("drawing an enhanced metafile needs a QGuiApplication");
  std::string error;
  const Emf2SvgCall emf2svg = Emf2Svg(error);
  if (emf2svg == nullptr) return Failure(error);

  char* svg = nullptr;
  std::size_t svgLength = 0;
  {
    std::lock_guard<std::mutex> lock(emfMutex);
    // No namespace prefix: plain SVG element names (a prefix is also leaked by the
    // library, a few bytes a call).
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = false;
    options.svgDelimiter = true;
    options.imgWidth = 0;
    options.imgHeight = 0;
    const int ok = emf2svg(data.data(), data.size(), &svg, &svgLength, &options);
    if (!ok || svg == nullptr || svgLength == 0) {
      std::free(svg);
      return Failure("cannot convert the enhanced metafile");
    }
  }
  const QByteArray text(svg, static_cast<qsizetype>(svgLength));
  std::free(svg);

  QSvgRenderer renderer(text);
  if (!renderer.isValid()) return Failure("cannot draw the enhanced metafile");
  const QSize size = renderer.defaultSize();
  if (!SizeAllowed(size.width(), size.height(), error)) return Failure(error);
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return Failure("out of memory for the picture");
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  return FromRgb32(image);
}

}  // namespace

LoadedPicture LoadPlatformPicture(const std::string& path, std::string_view key) {
  std::string kind(key);
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (kind != "gif" && kind != "jpg" && kind != "wmf" && kind != "emf")
    return Failure("no platform loader for \"" + std::string(key) + "\"");

  std::vector<char> data;
  std::string error;
  if (!ReadWholeFile(path, data, error)) return Failure(error);
  try {
    if (kind == "gif") {
      if (data.size() < 13 || (!StartsWith(data, "GIF87a") && !StartsWith(data, "GIF89a")))
        return Failure("not a GIF picture");
      // Every frame is drawn on the logical screen, whose size leads the file.
      if (!SizeAllowed(Le16(data, 6), Le16(data, 8), error)) return Failure(error);
      return LoadWithQt(data, "gif", "GIF");
    }
    if (kind == "jpg") {
      if (!StartsWith(data, "\xFF\xD8\xFF")) return Failure("not a JPEG picture");
      return LoadWithQt(data, "jpeg", "JPEG");
    }
    if (kind == "wmf") return LoadWmf(data);
    return LoadEmf(data);
  } catch (const std::bad_alloc&) {
    return Failure("out of memory for the picture");
  }
}

}  // namespace viewer
