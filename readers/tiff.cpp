// SPDX-License-Identifier: MIT
#include "tiff.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "file_identity.h"
#include "system.h"

namespace zarn::tiff {
namespace {

// The bytes one libtiff handle reads, with its own position: two handles on one file
// share the descriptor (pread keeps them apart) and nothing else. libtiff reports its
// errors here, through the handle's own handlers, never on stderr.
struct Stream {
  const std::uint8_t* memory = nullptr;
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  bool shortRead = false;  // a read reached past the end of the file
  bool ioError = false;    // the system failed a read
  bool failed = false;     // libtiff reported an error; `message` is its first
  char message[256] = {};
  // A file is read ahead: the strips of a window lie one after the other, and a chart's
  // strips of one row each would otherwise cost a system call apiece.
  std::uint8_t* ahead = nullptr;  // aheadCapacity bytes, owned by the handle
  std::size_t aheadCapacity = 0;
  std::uint64_t aheadStart = 0;  // the bytes [aheadStart, aheadStart + aheadSize) of the file
  std::size_t aheadSize = 0;

  void Clear() {
    shortRead = ioError = failed = false;
    message[0] = '\0';
  }
};

// Reads `count` bytes of the file at `offset`, fewer when it ends first; false when the
// system fails the read.
bool ReadFile(Stream& s, std::uint64_t offset, std::uint8_t* dest, std::uint64_t count,
              std::uint64_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(s.fd, dest + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      s.ioError = true;
      return false;
    }
    if (n == 0) {  // the file shrank since it was opened
      s.shortRead = true;
      break;
    }
    got += static_cast<std::uint64_t>(n);
  }
  return true;
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  Stream& s = *static_cast<Stream*>(handle);
  if (count <= 0) return 0;
  auto want = static_cast<std::uint64_t>(count);
  if (s.pos >= s.size) {
    s.shortRead = true;
    return 0;
  }
  if (want > s.size - s.pos) {
    want = s.size - s.pos;
    s.shortRead = true;
  }
  std::uint64_t got = 0;
  if (s.memory != nullptr) {
    std::memcpy(buffer, s.memory + s.pos, want);
    got = want;
  } else if (s.pos >= s.aheadStart && s.pos + want <= s.aheadStart + s.aheadSize) {
    std::memcpy(buffer, s.ahead + (s.pos - s.aheadStart), want);
    got = want;
  } else if (want >= s.aheadCapacity / 2) {
    if (!ReadFile(s, s.pos, static_cast<std::uint8_t*>(buffer), want, got)) return -1;
  } else {
    const std::uint64_t fill = std::min<std::uint64_t>(s.aheadCapacity, s.size - s.pos);
    s.aheadSize = 0;
    std::uint64_t filled = 0;
    if (!ReadFile(s, s.pos, s.ahead, fill, filled)) return -1;
    s.aheadStart = s.pos;
    s.aheadSize = static_cast<std::size_t>(filled);
    got = std::min(want, filled);
    std::memcpy(buffer, s.ahead, got);
  }
  s.pos += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  Stream& s = *static_cast<Stream*>(handle);
  // SEEK_CUR and SEEK_END carry a signed offset in the unsigned type.
  const auto delta = static_cast<std::int64_t>(offset);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(s.pos);
  else if (whence == SEEK_END) base = static_cast<std::int64_t>(s.size);
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  if (whence == SEEK_SET) {
    s.pos = offset;
    return offset;
  }
  if ((delta < 0 && base + delta < 0) ||
      (delta > 0 && base > std::numeric_limits<std::int64_t>::max() - delta))
    return static_cast<toff_t>(-1);
  s.pos = static_cast<std::uint64_t>(base + delta);
  return s.pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Stream*>(handle)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  if (auto* s = static_cast<Stream*>(user); s != nullptr && !s->failed) {
    s->failed = true;
    std::vsnprintf(s->message, sizeof s->message, format, args);
  }
  return 1;  // handled: libtiff's global handlers stay silent
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool IsSignature(const std::uint8_t* b, std::size_t n) {
  if (n < 4) return false;
  const bool little = b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0;
  const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return little || big;
}

bool IsBigTiff(const std::uint8_t* b) { return b[2] == 43 || b[3] == 43; }

// Puts the image columns [left, right) of one decoded row of a strip or tile into a
// bitmap row, `dest` pointing at the pixel of column `left`. `first` is the image
// column of the row's first pixel; `plane` the plane the row holds when the planes are
// separate.
void PutRow(const Layout& l, const std::uint8_t* src, std::uint32_t first, std::int64_t left,
            std::int64_t right, std::uint8_t* dest, int plane) {
  const auto n = static_cast<std::size_t>(right - left);
  const auto start = static_cast<std::size_t>(left - first);
  const std::size_t stride = l.separate ? 1 : l.samples;
  const auto high = [src](std::size_t sample) {  // a 16-bit sample's high byte
    std::uint16_t v;
    std::memcpy(&v, src + 2 * sample, 2);
    return static_cast<std::uint8_t>(v >> 8);
  };
  if (l.kind == Kind::Indexed) {
    if (l.bits == 8 && stride == 1) {
      std::memcpy(dest, src + start, n);
    } else if (l.bits == 8) {
      for (std::size_t i = 0; i < n; ++i) dest[i] = src[(start + i) * stride];
    } else if (l.bits == 16) {
      for (std::size_t i = 0; i < n; ++i) dest[i] = high((start + i) * stride);
    } else {
      const unsigned bits = l.bits, mask = (1u << bits) - 1;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t bit = (start + i) * stride * bits;
        // A sample of up to 8 bits may span two bytes (3, 5, 6, 7 bits).
        unsigned pair = unsigned{src[bit / 8]} << 8;
        if ((bit % 8) + bits > 8) pair |= src[bit / 8 + 1];
        dest[i] = static_cast<std::uint8_t>((pair >> (16 - bits - bit % 8)) & mask);
      }
    }
    return;
  }
  if (!l.separate) {
    gdi::Pixel* out = reinterpret_cast<gdi::Pixel*>(dest);
    if (l.bits == 8) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = src + (start + i) * stride;
        out[i] = gdi::MakePixel(p[0], p[1], p[2]);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = (start + i) * stride;
        out[i] = gdi::MakePixel(high(s), high(s + 1), high(s + 2));
      }
    }
    return;
  }
  // One plane of an Rgb32 pixel: 0xFFRRGGBB is stored B, G, R, 0xFF. Red comes first
  // and sets the alpha byte too.
  const int lane = 2 - plane;
  for (std::size_t i = 0; i < n; ++i) {
    dest[4 * i + lane] = l.bits == 8 ? src[start + i] : high(start + i);
    if (plane == 0) dest[4 * i + 3] = 0xFF;
  }
}

// Makes the columns [from, to) of a bitmap row white: gdi::White, or palette entry
// `white` of an Indexed8 bitmap.
void FillWhite(gdi::Bitmap& b, int row, std::int64_t from, std::int64_t to, int white) {
  if (from >= to) return;
  if (b.format == gdi::Format::Rgb32) {
    std::fill(b.row32(row) + from, b.row32(row) + to, gdi::White);
  } else {
    std::memset(b.row(row) + from, white, static_cast<std::size_t>(to - from));
  }
}

Code Unreadable(const Stream& s) {
  if (s.ioError) return ZR_EOPEN;
  if (s.shortRead) return ZR_ETRUNCATED;
  return ZR_ECORRUPT;
}

}  // namespace

struct Image::Handle {
  Stream stream;
  TIFF* tif = nullptr;
  // Where scanline reading goes on without restarting the strip: the next row of
  // `plane` (-1: restart).
  std::uint32_t nextRow = 0;
  int plane = -1;
  std::vector<std::uint8_t> row;    // one decoded row of a strip
  std::vector<std::uint8_t> block;  // one decoded tile
  std::vector<std::uint8_t> ahead;  // the file's bytes read ahead

  ~Handle() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

Image::Image()
    : parallelBytes_(std::thread::hardware_concurrency() > 1
                         ? kParallelBytes
                         : std::numeric_limits<std::uint64_t>::max()) {}

Image::~Image() {
  main_.reset();
  helper_.reset();
  if (fd_ >= 0) ::close(fd_);
}

Code Image::Open(std::span<const std::uint8_t> bytes) {
  return OpenSource(bytes.data(), -1, bytes.size());
}

Code Image::Open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ZR_EOPEN;
  }
  return OpenSource(nullptr, fd, static_cast<std::uint64_t>(st.st_size));
}

Code Image::OpenSource(const std::uint8_t* memory, int fd, std::uint64_t size) {
  main_.reset();
  helper_.reset();
  helperFailed_ = false;
  reopenCode_ = kOk;
  message_.clear();
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  memory_ = memory;
  fd_ = fd;
  size_ = size;
  layout_ = {};

  // The signature first: a file that is not a TIFF is told apart from a broken one.
  Stream probe;
  probe.memory = memory;
  probe.fd = fd;
  probe.size = size;
  std::uint8_t head[8] = {};
  const tmsize_t got = ReadProc(&probe, head, sizeof head);
  if (probe.ioError) return ZR_EOPEN;
  if (!IsSignature(head, got < 0 ? 0 : static_cast<std::size_t>(got))) return ZR_EFORMAT;
  if (size < (IsBigTiff(head) ? 16u : 8u)) return ZR_ETRUNCATED;

  auto handle = std::make_unique<Handle>();
  if (const Code code = OpenHandle(*handle); code != kOk) {
    message_ = handle->stream.message;
    return code;
  }
  main_ = std::move(handle);
  if (const Code code = ReadLayout(); code != kOk) {
    message_ = main_->stream.message;
    main_.reset();
    return code;
  }
  return kOk;
}

Code Image::OpenHandle(Handle& handle) {
  handle.stream.memory = memory_;
  handle.stream.fd = fd_;
  handle.stream.size = size_;
  if (memory_ == nullptr) {
    handle.ahead.resize(kReadAhead);
    handle.stream.ahead = handle.ahead.data();
    handle.stream.aheadCapacity = handle.ahead.size();
  }
  struct Options {
    TIFFOpenOptions* p = TIFFOpenOptionsAlloc();
    ~Options() {
      if (p != nullptr) TIFFOpenOptionsFree(p);
    }
  } options;
  if (options.p == nullptr) throw std::bad_alloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.p, static_cast<tmsize_t>(kMaxLibraryAllocation));
  TIFFOpenOptionsSetErrorHandlerExtR(options.p, OnError, &handle.stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.p, OnWarning, &handle.stream);
  // "m": no memory mapping, every read goes through ReadProc.
  handle.tif = TIFFClientOpenExt("TIFF", "rm", &handle.stream, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options.p);
  if (handle.tif == nullptr) return Unreadable(handle.stream);
  // YCbCr in JPEG with contiguous planes comes out of libjpeg as RGB; set on every
  // handle, before any reading.
  std::uint16_t photometric = 0, compression = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(handle.tif, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(handle.tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
      TIFFGetField(handle.tif, TIFFTAG_COMPRESSION, &compression) &&
      photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
      planar == PLANARCONFIG_CONTIG &&
      !TIFFSetField(handle.tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
    return ZR_ECORRUPT;
  return kOk;
}

Code Image::ReadLayout() {
  TIFF* tif = main_->tif;
  Layout l;
  std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) || l.width == 0 || l.height == 0)
    return ZR_ECORRUPT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return ZR_ECORRUPT;
  if (l.bits == 0 || l.samples == 0) return ZR_ECORRUPT;
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) return ZR_EUNSUPPORTED;
  if (!TIFFIsCODECConfigured(l.compression)) return ZR_EUNSUPPORTED;
  l.separate = planar == PLANARCONFIG_SEPARATE;
  l.tiled = TIFFIsTiled(tif) != 0;

  const std::uint16_t p = l.photometric;
  const bool grey = p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE;
  if ((grey && (l.bits <= 8 || l.bits == 16)) || (p == PHOTOMETRIC_PALETTE && l.bits <= 8)) {
    l.kind = Kind::Indexed;
    l.colours = l.bits >= 8 ? 256 : 1 << l.bits;
    l.palette.fill(gdi::MakePixel(0, 0, 0));
    if (p == PHOTOMETRIC_PALETTE) {
      std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return ZR_ECORRUPT;
      // A colour map whose entries all stay below 256 was written with 8-bit values.
      bool eightBit = true;
      for (int i = 0; i < l.colours && eightBit; ++i)
        eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
      const int shift = eightBit ? 0 : 8;
      for (int i = 0; i < l.colours; ++i)
        l.palette[i] = gdi::MakePixel(static_cast<std::uint8_t>(r[i] >> shift),
                                      static_cast<std::uint8_t>(g[i] >> shift),
                                      static_cast<std::uint8_t>(b[i] >> shift));
      // A full palette without white gets a spare entry for the margins: the last entry
      // that repeats an earlier one's colour, which a writer is unlikely to use.
      for (int i = 0; i < l.colours && l.white < 0; ++i)
        if (l.palette[i] == gdi::White) l.white = i;
      if (l.white < 0 && l.colours == 256) {
        const auto repeats = [&](int i) {
          return std::find(l.palette.begin(), l.palette.begin() + i, l.palette[i]) !=
                 l.palette.begin() + i;
        };
        l.spare = 255;
        while (l.spare > 0 && !repeats(l.spare)) --l.spare;
        if (l.spare == 0) l.spare = 255;
      }
    } else {
      const int top = l.colours - 1;
      for (int i = 0; i < l.colours; ++i) {
        auto v = static_cast<std::uint8_t>((i * 255 + top / 2) / top);
        if (p == PHOTOMETRIC_MINISWHITE) v = static_cast<std::uint8_t>(255 - v);
        l.palette[i] = gdi::MakePixel(v, v, v);
      }
      l.white = p == PHOTOMETRIC_MINISWHITE ? 0 : l.colours - 1;
    }
    if (l.colours < 256) l.white = 255;  // past the file's values
  } else if ((p == PHOTOMETRIC_RGB && l.samples >= 3 && (l.bits == 8 || l.bits == 16)) ||
             (p == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && !l.separate &&
              l.samples == 3 && l.bits == 8)) {
    l.kind = Kind::Rgb;
  } else {
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) return ZR_EUNSUPPORTED;
    l.kind = Kind::Rgba;
  }

  if (l.tiled) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.blockWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.blockHeight) || l.blockWidth == 0 ||
        l.blockHeight == 0)
      return ZR_ECORRUPT;
    l.blockBytes = TIFFTileSize64(tif);
    l.rowBytes = TIFFTileRowSize64(tif);
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    if (rows == 0) return ZR_ECORRUPT;
    l.blockWidth = l.width;
    l.blockHeight = std::min(rows, l.height);
    l.rowBytes = TIFFScanlineSize64(tif);
    l.blockBytes = l.kind == Kind::Rgba ? TIFFStripSize64(tif) : l.rowBytes;
  }
  if (l.rowBytes == 0 || l.blockBytes == 0) return ZR_ECORRUPT;
  if (l.rowBytes > kMaxRowBytes || l.blockBytes > kMaxBlockBytes) return ZR_ETOOLARGE;
  if (l.kind != Kind::Rgba) {
    // The rows must hold the samples PutRow takes from them.
    const std::uint64_t rowSamples =
        std::uint64_t{l.blockWidth} * (l.separate ? 1 : l.samples) * l.bits;
    if (l.rowBytes < (rowSamples + 7) / 8) return ZR_ECORRUPT;
    if (l.tiled && l.blockBytes < l.rowBytes * l.blockHeight) return ZR_ECORRUPT;
  }
  layout_ = l;
  return kOk;
}

bool Image::EnsureHelper() {
  if (helper_) return true;
  if (helperFailed_) return false;
  auto handle = std::make_unique<Handle>();
  if (OpenHandle(*handle) != kOk) {
    helperFailed_ = true;
    return false;
  }
  helper_ = std::move(handle);
  return true;
}

Code Image::ReadWindow(int x, int y, int w, int h, std::unique_ptr<gdi::Bitmap>& out) {
  if (w < 1 || h < 1) return ZR_EARGUMENT;
  if (!main_) return reopenCode_ != kOk ? reopenCode_ : ZR_EINTERNAL;
  const Layout& l = layout_;
  const bool indexed = l.kind == Kind::Indexed;
  auto bitmap = gdi::NewBitmapForOverwrite(
      w, h, indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  if (!bitmap) return ZR_ETOOLARGE;
  if (indexed) bitmap->palette = l.palette;

  Rect inside;
  inside.left = std::max<std::int64_t>(x, 0);
  inside.top = std::max<std::int64_t>(y, 0);
  inside.right = std::min<std::int64_t>(std::int64_t{x} + w, l.width);
  inside.bottom = std::min<std::int64_t>(std::int64_t{y} + h, l.height);
  if (inside.empty()) inside = {};

  const bool whole = inside.left == x && inside.top == y &&
                     inside.right == std::int64_t{x} + w && inside.bottom == std::int64_t{y} + h;
  // The white of the window's margins. Without a white entry in a full palette it is the
  // spare entry, provided no pixel of the window turns out to use it.
  std::atomic<bool> spareUsed{false};
  Target target{*bitmap, x, y, 0, false, &spareUsed};
  if (indexed) {
    target.white = l.white >= 0 ? l.white : l.spare;
    target.provisional = l.white < 0 && !whole;
  }
  if (!inside.empty()) {
    main_->stream.Clear();
    if (helper_) helper_->stream.Clear();
    if (const Code code = Decode(inside, target); code != kOk) {
      message_ = main_->stream.failed || !helper_ ? main_->stream.message
                                                 : helper_->stream.message;
      // The handles' places in their strips are not to be trusted any more: the next
      // window starts from freshly opened ones.
      helper_.reset();
      helperFailed_ = false;
      auto fresh = std::make_unique<Handle>();
      reopenCode_ = OpenHandle(*fresh);
      main_ = reopenCode_ == kOk ? std::move(fresh) : nullptr;
      return code;
    }
  }

  if (!whole) {
    // Decoding made the margins beside the image's rows white, unless the spare entry
    // is in use: then the first entry the window does not use becomes white.
    const bool margins = target.provisional && spareUsed.load();
    int white = target.white;
    if (margins) {
      std::array<bool, 256> used{};
      for (std::int64_t r = inside.top; r < inside.bottom; ++r) {
        const std::uint8_t* p = bitmap->row(static_cast<int>(r - y)) + (inside.left - x);
        for (std::int64_t c = 0; c < inside.right - inside.left; ++c) used[p[c]] = true;
      }
      white = -1;
      for (int i = 0; i < 256 && white < 0; ++i)
        if (!used[i]) white = i;
    }
    if (white < 0) {
      // Every value is in use and none is white: the window becomes Rgb32.
      auto rgb = gdi::NewBitmapForOverwrite(w, h, gdi::Format::Rgb32);
      if (!rgb) return ZR_ETOOLARGE;
      for (std::int64_t r = inside.top; r < inside.bottom; ++r) {
        const auto row = static_cast<int>(r - y);
        const std::uint8_t* src = bitmap->row(row);
        gdi::Pixel* dest = rgb->row32(row);
        for (std::int64_t c = inside.left - x; c < inside.right - x; ++c)
          dest[c] = bitmap->palette[src[c]];
      }
      bitmap = std::move(rgb);
    } else if (indexed) {
      bitmap->palette[white] = gdi::White;
    }
    for (int row = 0; row < h; ++row) {
      const std::int64_t r = std::int64_t{y} + row;
      if (r < inside.top || r >= inside.bottom) {
        FillWhite(*bitmap, row, 0, w, white);
      } else if (margins) {
        FillWhite(*bitmap, row, 0, inside.left - x, white);
        FillWhite(*bitmap, row, inside.right - x, w, white);
      }
    }
  }
  out = std::move(bitmap);
  return kOk;
}

Code Image::Decode(const Rect& inside, const Target& target) {
  const Layout& l = layout_;
  if (l.kind == Kind::Rgba) return DecodeRgba(inside, target);

  // The bytes decoded: whole rows of a strip, the tiles' width across the window.
  const std::uint64_t planes = l.kind == Kind::Rgb && l.separate ? 3 : 1;
  std::uint64_t rowWork = l.rowBytes * planes;
  if (l.tiled) {
    const auto across = static_cast<std::uint64_t>((inside.right - 1) / l.blockWidth -
                                                   inside.left / l.blockWidth + 1);
    rowWork *= across;
  }
  const std::uint64_t work = rowWork * static_cast<std::uint64_t>(inside.bottom - inside.top);
  const std::int64_t bh = l.blockHeight;
  const std::int64_t firstBlock = inside.top / bh, lastBlock = (inside.bottom - 1) / bh;
  if (work < parallelBytes_ || firstBlock == lastBlock || !EnsureHelper())
    return DecodeRows(*main_, inside, target, nullptr);

  // The block boundary nearest the middle: the calling thread takes the rows above it,
  // the helper the rows below.
  const std::int64_t middle = (inside.top + inside.bottom) / 2;
  const std::int64_t split =
      std::clamp((middle + bh / 2) / bh, firstBlock + 1, lastBlock) * bh;
  Rect upper = inside, lower = inside;
  upper.bottom = split;
  lower.top = split;
  std::atomic<bool> stop{false};
  Code helperCode = kOk;
  {
    std::jthread worker;
    try {
      worker = std::jthread([&] {
        try {
          helperCode = DecodeRows(*helper_, lower, target, &stop);
        } catch (const std::bad_alloc&) {
          helperCode = ZR_ENOMEM;
        } catch (...) {
          helperCode = ZR_EINTERNAL;
        }
      });
    } catch (const std::system_error&) {
      return DecodeRows(*main_, inside, target, nullptr);  // no thread to be had
    }
    Code mainCode = kOk;
    try {
      mainCode = DecodeRows(*main_, upper, target, nullptr);
    } catch (...) {
      stop = true;
      throw;  // the worker is joined on the way out
    }
    // A failure above decides the result whatever happens below: the helper stops.
    if (mainCode != kOk) {
      stop = true;
      return mainCode;
    }
  }
  return helperCode;
}

Code Image::Fail(Handle& handle, std::uint32_t strile) {
  handle.plane = -1;
  if (handle.stream.ioError) return ZR_EOPEN;
  // libtiff may see for itself that a block lies past the end, without reading.
  if (strile != kNoStrile) {
    int ok = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(handle.tif, strile, &ok);
    const std::uint64_t count = ok ? TIFFGetStrileByteCount(handle.tif, strile) : 0;
    if (ok && (offset > size_ || count > size_ - offset)) return ZR_ETRUNCATED;
  }
  return Unreadable(handle.stream);
}

Code Image::DecodeRows(Handle& handle, const Rect& part, const Target& to,
                       const std::atomic<bool>* stop) {
  const Layout& l = layout_;
  TIFF* tif = handle.tif;
  gdi::Bitmap& bitmap = to.bitmap;
  const int planes = l.kind == Kind::Rgb && l.separate ? 3 : 1;
  const std::size_t pixelBytes = bitmap.format == gdi::Format::Indexed8 ? 1 : 4;
  const auto target = [&](std::int64_t row, std::int64_t column) {
    return bitmap.row(static_cast<int>(row - to.y)) +
           static_cast<std::size_t>(column - to.x) * pixelBytes;
  };
  // The white margins beside a decoded row of the image; and whether the row uses the
  // spare entry, while the margins' white is only provisional.
  const auto margins = [&](std::int64_t row) {
    const auto r = static_cast<int>(row - to.y);
    FillWhite(bitmap, r, 0, part.left - to.x, to.white);
    FillWhite(bitmap, r, part.right - to.x, bitmap.width, to.white);
    if (to.provisional && !to.spareUsed->load(std::memory_order_relaxed) &&
        std::memchr(target(row, part.left), to.white,
                    static_cast<std::size_t>(part.right - part.left)) != nullptr)
      to.spareUsed->store(true, std::memory_order_relaxed);
  };

  if (!l.tiled) {
    if (handle.row.size() < l.rowBytes) handle.row.assign(l.rowBytes, 0);
    // 8-bit values whose whole rows lie inside the window go straight into the bitmap.
    const bool direct = l.kind == Kind::Indexed && l.bits == 8 && l.rowBytes == l.width &&
                        part.left == 0 && part.right == l.width;
    const std::uint32_t rows = l.blockHeight;
    for (int plane = 0; plane < planes; ++plane) {
      for (std::int64_t r = part.top; r < part.bottom; ++r) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return kOk;
        const auto row = static_cast<std::uint32_t>(r);
        std::uint8_t* dest = direct ? target(r, 0) : handle.row.data();
        // Rows of a strip decode in order: from the strip's first row, or from where
        // the last read stopped when that lies between it and this row.
        const std::uint32_t start = row - row % rows;
        std::uint32_t from = start;
        if (handle.plane == plane && handle.nextRow > start && handle.nextRow <= row)
          from = handle.nextRow;
        handle.plane = -1;
        for (; from < row; ++from)
          if (TIFFReadScanline(tif, handle.row.data(), from, static_cast<std::uint16_t>(plane)) < 0)
            return Fail(handle, TIFFComputeStrip(tif, from, static_cast<std::uint16_t>(plane)));
        if (TIFFReadScanline(tif, dest, row, static_cast<std::uint16_t>(plane)) < 0)
          return Fail(handle, TIFFComputeStrip(tif, row, static_cast<std::uint16_t>(plane)));
        handle.nextRow = row + 1;
        handle.plane = plane;
        if (!direct) PutRow(l, dest, 0, part.left, part.right, target(r, part.left), plane);
        if (plane == 0) margins(r);
      }
    }
    return kOk;
  }

  if (handle.block.size() < l.blockBytes) handle.block.assign(l.blockBytes, 0);
  const std::int64_t tw = l.blockWidth, th = l.blockHeight;
  for (std::int64_t ty = part.top / th; ty <= (part.bottom - 1) / th; ++ty) {
    const std::int64_t top = std::max(part.top, ty * th);
    const std::int64_t bottom = std::min(part.bottom, (ty + 1) * th);
    for (std::int64_t tx = part.left / tw; tx <= (part.right - 1) / tw; ++tx) {
      const std::int64_t left = std::max(part.left, tx * tw);
      const std::int64_t right = std::min(part.right, (tx + 1) * tw);
      for (int plane = 0; plane < planes; ++plane) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return kOk;
        const std::uint32_t tile =
            TIFFComputeTile(tif, static_cast<std::uint32_t>(tx * tw),
                            static_cast<std::uint32_t>(ty * th), 0,
                            static_cast<std::uint16_t>(plane));
        if (TIFFReadEncodedTile(tif, tile, handle.block.data(),
                                static_cast<tmsize_t>(l.blockBytes)) < 0)
          return Fail(handle, tile);
        for (std::int64_t r = top; r < bottom; ++r) {
          const std::uint8_t* src =
              handle.block.data() + static_cast<std::size_t>(r - ty * th) * l.rowBytes;
          PutRow(l, src, static_cast<std::uint32_t>(tx * tw), left, right, target(r, left),
                 plane);
        }
      }
    }
    for (std::int64_t r = top; r < bottom; ++r) margins(r);
  }
  return kOk;
}

Code Image::DecodeRgba(const Rect& inside, const Target& to) {
  Handle& handle = *main_;
  TIFFRGBAImage image;
  char why[1024] = {};
  if (!TIFFRGBAImageBegin(&image, handle.tif, 0, why)) return Fail(handle, kNoStrile);
  image.req_orientation = ORIENTATION_TOPLEFT;
  image.row_offset = static_cast<int>(inside.top);
  image.col_offset = static_cast<int>(inside.left);
  const auto w = static_cast<std::uint32_t>(inside.right - inside.left);
  const auto h = static_cast<std::uint32_t>(inside.bottom - inside.top);
  // No larger than the bitmap, which gdi accepted.
  std::vector<std::uint32_t> raster(std::size_t{w} * h);
  const int ok = TIFFRGBAImageGet(&image, raster.data(), w, h);
  TIFFRGBAImageEnd(&image);
  if (!ok) return Fail(handle, kNoStrile);
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint32_t* src = raster.data() + std::size_t{r} * w;
    const auto row = static_cast<int>(inside.top + r - to.y);
    FillWhite(to.bitmap, row, 0, inside.left - to.x, to.white);
    FillWhite(to.bitmap, row, inside.right - to.x, to.bitmap.width, to.white);
    gdi::Pixel* dest = to.bitmap.row32(row) + (inside.left - to.x);
    for (std::uint32_t c = 0; c < w; ++c)
      dest[c] = gdi::MakePixel(static_cast<std::uint8_t>(TIFFGetR(src[c])),
                               static_cast<std::uint8_t>(TIFFGetG(src[c])),
                               static_cast<std::uint8_t>(TIFFGetB(src[c])));
  }
  return kOk;
}

Code ReadTifWindow(const std::string& path, int x, int y, int w, int h,
                   std::unique_ptr<gdi::Bitmap>& out) {
  if (path.empty() || path.find('\0') != std::string::npos) return ZR_EARGUMENT;
  if (w < 1 || h < 1) return ZR_EARGUMENT;
  int fd = -1;
  FileIdentity identity;
  if (const Code code = OpenIdentified(path, fd, identity); code != kOk) return code;

  KeptFile<Image>& current = ThreadKept<Image>();
  if (current.decoder && current.identity == identity) {
    ::close(fd);  // the same file: the kept handles read it
  } else {
    current.decoder.reset();
    std::unique_ptr<Image> image;
    try {
      image = std::make_unique<Image>();
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (const Code code = image->Open(fd); code != kOk) return code;
    current.decoder = std::move(image);
    current.identity = identity;
  }
  Code code = kOk;
  try {
    code = current.decoder->ReadWindow(x, y, w, h, out);
  } catch (...) {
    // Memory ran out half-way: the handles' state is not to be trusted any more.
    current.decoder.reset();
    throw;
  }
  // A file that fails is opened afresh by the next call, whatever went wrong.
  if (code != kOk) current.decoder.reset();
  return code;
}

}  // namespace zarn::tiff
