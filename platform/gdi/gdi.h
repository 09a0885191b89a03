// SPDX-License-Identifier: MIT
// Bitmaps and device contexts behind 32-bit handles: the small part of the Windows
// graphics interface that the programs and the reader libraries use.
//
// One process-wide table, guarded by a mutex, holds every object. Handles are positive
// 32-bit numbers; 0 means "none". An unknown or non-positive handle is rejected without
// effect. The table lives in libzgdi.so so that the programs and the reader libraries
// they load share it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__GNUC__)
#define ZGDI_API __attribute__((visibility("default")))
#else
#define ZGDI_API
#endif

namespace gdi {

using Handle = std::int32_t;

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// 0xFFRRGGBB, the layout of a QImage::Format_RGB32 pixel on a little-endian machine.
using Pixel = std::uint32_t;
inline constexpr Pixel White = 0xFFFFFFFFu;
constexpr Pixel MakePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
constexpr std::uint8_t Red(Pixel p) { return static_cast<std::uint8_t>(p >> 16); }
constexpr std::uint8_t Green(Pixel p) { return static_cast<std::uint8_t>(p >> 8); }
constexpr std::uint8_t Blue(Pixel p) { return static_cast<std::uint8_t>(p); }

enum class Format : std::uint8_t {
  Indexed8,  // one byte a pixel, through `palette`
  Rgb32,     // one Pixel a pixel
};

// What a bitmap is for; the table counts them apart (see Stats).
enum class Role : std::uint8_t {
  Window,   // a window that a reader delivered
  Surface,  // the persistent image of a picture box
  Stock,    // the default bitmap of every memory device context
};

// Largest bitmap the table accepts: sizes past this are refused, never allocated.
inline constexpr std::int64_t MaxBitmapBytes = std::int64_t{512} << 20;
inline constexpr int MaxBitmapSide = 1 << 16;

// An allocator that leaves new elements uninitialised unless given a value, so that a
// bitmap a reader is about to fill whole is not cleared first.
template <typename T>
struct NoClearAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoClearAllocator<U>;
  };
  NoClearAllocator() = default;
  template <typename U>
  NoClearAllocator(const NoClearAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Bytes = std::vector<std::uint8_t, NoClearAllocator<std::uint8_t>>;

struct Bitmap {
  int width = 0;
  int height = 0;
  Format format = Format::Rgb32;
  Role role = Role::Window;
  std::array<Pixel, 256> palette{};  // Indexed8 only
  Bytes bits;                         // rows top-down, `stride` bytes apart


  std::size_t stride() const {
    return static_cast<std::size_t>(width) * (format == Format::Indexed8 ? 1 : 4);
  }
  std::uint8_t* row(int y) { return bits.data() + stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const {
    return bits.data() + stride() * static_cast<std::size_t>(y);
  }
  Pixel* row32(int y) { return reinterpret_cast<Pixel*>(row(y)); }
  const Pixel* row32(int y) const { return reinterpret_cast<const Pixel*>(row(y)); }
  Pixel at(int x, int y) const {
    return format == Format::Indexed8 ? palette[row(y)[x]] : row32(y)[x];
  }
};

// Makes a bitmap of the given size, every pixel white (index `fill` for Indexed8).
// Returns nullptr when a side is not in 1..MaxBitmapSide or the size is past
// MaxBitmapBytes. Throws std::bad_alloc when memory runs out.
ZGDI_API std::unique_ptr<Bitmap> NewBitmap(int width, int height, Format format,
                                           std::uint8_t fill = 0);
// The same without clearing the pixels, for a reader that writes every one of them.
ZGDI_API std::unique_ptr<Bitmap> NewBitmapForOverwrite(int width, int height, Format format);

// Puts a bitmap into the table; the caller's handle now owns it. 0 for a null bitmap.
ZGDI_API Handle AddBitmap(std::unique_ptr<Bitmap> bitmap);

// The bitmap behind a handle, or nullptr. The shared pointer keeps it alive after a
// DeleteObject, so a reader of the pixels never sees them freed under it.
ZGDI_API std::shared_ptr<Bitmap> GetBitmap(Handle bitmap);

// The bitmap selected into a device context, or nullptr.
ZGDI_API std::shared_ptr<Bitmap> DcBitmap(Handle dc);

// Windows' calls, with their rules: CreateCompatibleDC gives a memory device context
// holding the shared 1 x 1 stock bitmap; SelectObject returns the bitmap it replaced
// (0 when either handle is unknown, or the bitmap is selected into another context);
// DeleteObject refuses a bitmap that is still selected; the stock bitmap is never deleted.
ZGDI_API Handle CreateCompatibleDC(Handle dc);
ZGDI_API Handle SelectObject(Handle dc, Handle object);
ZGDI_API bool DeleteObject(Handle object);
ZGDI_API bool DeleteDC(Handle dc);

// Copies a rectangle between the bitmaps selected into two device contexts. Shrinking
// makes each destination pixel the average of the source area it covers; enlarging
// repeats pixels; a one-to-one copy is exact. Clipped to both bitmaps: destination
// pixels whose source area lies wholly outside the source bitmap are left alone, and
// partly covered ones average the part inside. The destination must be an Rgb32
// bitmap. Returns false for unknown handles, non-positive sizes or another rop.
ZGDI_API bool StretchBlt(Handle dest, int xDest, int yDest, int wDest, int hDest, Handle src,
                         int xSrc, int ySrc, int wSrc, int hSrc, std::uint32_t rop);

// The same copy between two bitmaps, without the table (the engine above is built on it).
ZGDI_API void StretchBitmap(Bitmap& dest, int xDest, int yDest, int wDest, int hDest,
                            const Bitmap& src, int xSrc, int ySrc, int wSrc, int hSrc);

// A surface device context: a context whose bitmap is a picture box's persistent
// image. It starts with a white Rgb32 bitmap of the given size.
ZGDI_API Handle CreateSurfaceDC(int width, int height);
// Gives a surface a new size; what fits of the old image is kept, the rest is white.
ZGDI_API bool ResizeSurface(Handle dc, int width, int height);

// Writes the bitmap as a 24-bit uncompressed Windows bitmap file. A regular file
// appears whole or not at all: it is written beside the target under a temporary name
// and renamed over it. The path stays what it was: symbolic links are followed to the
// file they name (a dangling one creates it), an existing file keeps its permission
// bits (a new one gets 0666 less the umask), and what is not a regular file (a FIFO,
// a device) is written straight into. A directory is refused. On failure returns
// false, sets `error` to the system's message and leaves no temporary file behind.
ZGDI_API bool SaveBmp(const Bitmap& bitmap, const std::string& path, std::string* error);

// Live objects, for tests and leak checks.
struct Stats {
  int windowBitmaps = 0;      // Role::Window bitmaps alive now
  int peakWindowBitmaps = 0;  // most alive at once since ResetPeak
  int surfaceBitmaps = 0;
  int dcs = 0;
};
ZGDI_API Stats GetStats();
ZGDI_API void ResetPeak();

}  // namespace gdi
