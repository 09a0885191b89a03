// SPDX-License-Identifier: MIT
#include "gdi.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace gdi {
namespace {

// A context selects one bitmap by handle. A surface context owns its bitmap: SelectObject refuses
// to change it, and DeleteDC deletes it along with the context.
struct DeviceContext {
  Handle bitmap = 0;      // selected bitmap; the stock bitmap in a fresh memory context
  bool surface = false;  // a picture box's context: its bitmap is owned by the context
};

using Object = std::variant<std::shared_ptr<Bitmap>, DeviceContext>;

// The table. Handles count up from 1; a freed handle is never reused within the
// process (at a billion handles it wraps round, skipping live ones).
class Table {
 public:
  // Built on first use, which C++ makes thread-safe. The constructor inserts the stock bitmap
  // first, so the stock bitmap always gets handle 1.
  static Table& Get() {
    static Table table;
    return table;
  }

  // Every public function locks this mutex. The members below assume the caller already holds it.
  std::mutex mutex;
  std::unordered_map<Handle, Object> objects;
  Handle stock = 0;
  Stats stats;

  // When the counter wraps, handles still in the table are skipped. For example, after the maximum
  // the counter returns to 1, which the stock bitmap holds, so 2 is tried next.
  Handle Insert(Object object) {
    Handle h;
    do {
      h = next_;
      next_ = next_ == std::numeric_limits<Handle>::max() ? 1 : next_ + 1;
    } while (objects.contains(h));
    objects.emplace(h, std::move(object));
    return h;
  }

  // Returns null for a non-positive or unknown handle, and also for a handle that names a device
  // context rather than a bitmap.
  std::shared_ptr<Bitmap>* FindBitmap(Handle h) {
    if (h <= 0) return nullptr;
    auto it = objects.find(h);
    if (it == objects.end()) return nullptr;
    return std::get_if<std::shared_ptr<Bitmap>>(&it->second);
  }
  DeviceContext* FindDc(Handle h) {
    if (h <= 0) return nullptr;
    auto it = objects.find(h);
    if (it == objects.end()) return nullptr;
    return std::get_if<DeviceContext>(&it->second);
  }
  // Scans every object, so the cost grows with the table's size.
  bool IsSelected(Handle bitmap) const {
    for (const auto& [h, object] : objects) {
      if (const auto* dc = std::get_if<DeviceContext>(&object); dc && dc->bitmap == bitmap)
        return true;
    }
    return false;
  }

  // Stock bitmaps are counted in neither total. The peak only rises, and only when window bitmaps
  // are added.
  void Count(const Bitmap& b, int delta) {
    if (b.role == Role::Window) {
      stats.windowBitmaps += delta;
      if (stats.windowBitmaps > stats.peakWindowBitmaps)
        stats.peakWindowBitmaps = stats.windowBitmaps;
    } else if (b.role == Role::Surface) {
      stats.surfaceBitmaps += delta;
    }
  }

 private:
  Table() {
    auto stockBitmap = std::make_shared<Bitmap>();
    stockBitmap->width = stockBitmap->height = 1;
    stockBitmap->role = Role::Stock;
    stockBitmap->bits.assign(4, 0);  // black, as a fresh memory context's bitmap
    stock = Insert(std::move(stockBitmap));
  }
  Handle next_ = 1;
};

// The caller holds the table's lock. The bitmap is counted before it is inserted.
Handle AddBitmapLocked(Table& t, std::shared_ptr<Bitmap> bitmap) {
  t.Count(*bitmap, +1);
  return t.Insert(std::move(bitmap));
}

}  // namespace

namespace {
std::unique_ptr<Bitmap> AllocateBitmap(int width, int height, Format format) {
  // The size is computed in 64 bits. For example, 65536 x 65536 x 4 is 16 GiB, which is over
  // MaxBitmapBytes and so is refused rather than allocated.
  if (width < 1 || height < 1 || width > MaxBitmapSide || height > MaxBitmapSide) return nullptr;
  const std::int64_t bytes =
      std::int64_t{width} * height * (format == Format::Indexed8 ? 1 : 4);
  if (bytes > MaxBitmapBytes) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  b->format = format;
  // Bytes uses NoClearAllocator, so the pixels stay uninitialised here. NewBitmap clears them;
  // NewBitmapForOverwrite leaves them for the reader to fill.
  b->bits.resize(static_cast<std::size_t>(bytes));  // left as it is
  if (format == Format::Indexed8) b->palette.fill(White);
  return b;
}
}  // namespace

std::unique_ptr<Bitmap> NewBitmap(int width, int height, Format format, std::uint8_t fill) {
  auto b = AllocateBitmap(width, height, format);
  // Rgb32 bytes of 0xFF make every pixel 0xFFFFFFFF, which is White. `fill` applies only to
  // Indexed8.
  if (b) std::fill(b->bits.begin(), b->bits.end(), format == Format::Indexed8 ? fill : 0xFF);
  return b;
}

std::unique_ptr<Bitmap> NewBitmapForOverwrite(int width, int height, Format format) {
  return AllocateBitmap(width, height, format);
}

Handle AddBitmap(std::unique_ptr<Bitmap> bitmap) {
  if (!bitmap) return 0;
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  return AddBitmapLocked(t, std::shared_ptr<Bitmap>(std::move(bitmap)));
}

std::shared_ptr<Bitmap> GetBitmap(Handle bitmap) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* b = t.FindBitmap(bitmap);
  return b ? *b : nullptr;
}

std::shared_ptr<Bitmap> DcBitmap(Handle dc) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* d = t.FindDc(dc);
  if (!d) return nullptr;
  auto* b = t.FindBitmap(d->bitmap);
  return b ? *b : nullptr;
}

Handle CreateCompatibleDC(Handle dc) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  if (dc != 0 && !t.FindDc(dc)) return 0;  // 0 stands for the screen
  // Every new context starts with the shared stock bitmap selected.
  Handle h = t.Insert(DeviceContext{t.stock, false});
  ++t.stats.dcs;
  return h;
}

Handle SelectObject(Handle dc, Handle object) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* d = t.FindDc(dc);
  if (!d || d->surface || !t.FindBitmap(object)) return 0;
  // Reselecting the current bitmap must return before IsSelected, which would otherwise find it
  // selected in this very context and refuse it.
  if (object == d->bitmap) return object;
  // The stock bitmap may be selected into any number of contexts at once.
  if (object != t.stock && t.IsSelected(object)) return 0;
  return std::exchange(d->bitmap, object);
}

bool DeleteObject(Handle object) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* b = t.FindBitmap(object);
  if (!b) return false;
  // Reports success but keeps the stock bitmap, since every fresh context uses it.
  if (object == t.stock) return true;
  if (t.IsSelected(object)) return false;
  t.Count(**b, -1);
  t.objects.erase(object);
  return true;
}

bool DeleteDC(Handle dc) {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* d = t.FindDc(dc);
  if (!d) return false;
  // Only a surface context owns its bitmap. A memory context's bitmap stays in the table and
  // becomes deletable once the context is gone.
  const Handle owned = d->surface ? d->bitmap : 0;
  t.objects.erase(dc);
  --t.stats.dcs;
  if (auto* b = t.FindBitmap(owned)) {
    t.Count(**b, -1);
    t.objects.erase(owned);
  }
  return true;
}

bool StretchBlt(Handle dest, int xDest, int yDest, int wDest, int hDest, Handle src, int xSrc,
                int ySrc, int wSrc, int hSrc, std::uint32_t rop) {
  if (rop != SRCCOPY || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return false;
  std::shared_ptr<Bitmap> to = DcBitmap(dest);
  std::shared_ptr<Bitmap> from = DcBitmap(src);
  if (!to || !from || to->format != Format::Rgb32) return false;
  // The copy itself runs outside the table's lock: each program draws from one thread,
  // and the shared pointers keep both bitmaps alive.
  StretchBitmap(*to, xDest, yDest, wDest, hDest, *from, xSrc, ySrc, wSrc, hSrc);
  return true;
}

Handle CreateSurfaceDC(int width, int height) {
  // Allocated before the lock is taken, so a large allocation does not hold up other callers.
  auto bitmap = NewBitmap(width, height, Format::Rgb32);
  if (!bitmap) return 0;
  bitmap->role = Role::Surface;
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  Handle b = AddBitmapLocked(t, std::shared_ptr<Bitmap>(std::move(bitmap)));
  ++t.stats.dcs;
  return t.Insert(DeviceContext{b, true});
}

bool ResizeSurface(Handle dc, int width, int height) {
  // The new bitmap is allocated outside the lock. If allocation fails, the surface keeps its old
  // bitmap unchanged.
  auto fresh = NewBitmap(width, height, Format::Rgb32);
  if (!fresh) return false;
  fresh->role = Role::Surface;
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  auto* d = t.FindDc(dc);
  if (!d || !d->surface) return false;
  auto* old = t.FindBitmap(d->bitmap);
  if (old) {
    const Bitmap& o = **old;
    // Copies the overlap. For example, going from 100 x 50 to 80 x 60 copies 80 x 50 pixels, and
    // the last 10 rows stay white.
    const int w = std::min(o.width, width), h = std::min(o.height, height);
    for (int y = 0; y < h; ++y)
      std::copy_n(o.row32(y), w, fresh->row32(y));
  }
  std::shared_ptr<Bitmap> shared(std::move(fresh));
  if (old) {
    // Keep the handle: the surface's bitmap handle stays what it was.
    t.Count(**old, -1);
    *old = shared;
    t.Count(*shared, +1);
  } else {
    d->bitmap = AddBitmapLocked(t, shared);
  }
  return true;
}

Stats GetStats() {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  return t.stats;
}

void ResetPeak() {
  auto& t = Table::Get();
  std::lock_guard lock(t.mutex);
  // Starts a new peak from the count now alive.
  t.stats.peakWindowBitmaps = t.stats.windowBitmaps;
}

}  // namespace gdi
