// SPDX-License-Identifier: MIT
#include "persistent_image.h"

#include <algorithm>
#include <atomic>

namespace forms {
namespace {

// Each call returns a new value, 4 past the last; the atomic counter keeps values distinct even
// when images are built on several threads.
std::intptr_t NextWindowHandle() {
  static std::atomic<std::intptr_t> next{0x10000};
  return next.fetch_add(4);
}

}  // namespace

// Sizes below 1 become 1, so the surface always has at least one pixel.
PersistentImage::PersistentImage(int width, int height)
    : dc_(gdi::CreateSurfaceDC(std::max(width, 1), std::max(height, 1))),
      wnd_(NextWindowHandle()) {}

// Copying is deleted, so this image alone owns the device context and deletes it once.
PersistentImage::~PersistentImage() { gdi::DeleteDC(dc_); }

int PersistentImage::Width() const {
  auto b = gdi::DcBitmap(dc_);
  return b ? b->width : 0;
}

int PersistentImage::Height() const {
  auto b = gdi::DcBitmap(dc_);
  return b ? b->height : 0;
}

void PersistentImage::Resize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const int oldW = Width(), oldH = Height();
  if (width == oldW && height == oldH) return;
  // When the size is unchanged or the surface cannot be resized, the image stays as it was.
  if (!gdi::ResizeSurface(dc_, width, height)) return;
  auto b = gdi::DcBitmap(dc_);
  // The new area shows the background (ResizeSurface leaves it white).
  if (back_ != gdi::White) {
    for (int y = 0; y < height; ++y) {
      gdi::Pixel* row = b->row32(y);
      // Rows within the old height are filled only right of the old width; rows below are filled
      // across: 100x50 grown to 120x60 fills x 100 to 119 on rows 0 to 49 and x 0 to 119 on rows
      // 50 to 59.
      for (int x = (y < oldH ? oldW : 0); x < width; ++x) row[x] = back_;
    }
  }
}

void PersistentImage::DrawPicture(gdi::Bitmap& target) const {
  if (!picture_) return;
  // The picture is drawn at its own size at the top left, with source and target the same size.
  gdi::StretchBitmap(target, 0, 0, picture_->width, picture_->height, *picture_, 0, 0,
                     picture_->width, picture_->height);
}

void PersistentImage::Cls() {
  auto b = gdi::DcBitmap(dc_);
  if (!b) return;
  auto* pixels = reinterpret_cast<gdi::Pixel*>(b->bits.data());
  std::fill(pixels, pixels + std::size_t(b->width) * b->height, back_);
  DrawPicture(*b);
}

void PersistentImage::SetPicture(std::shared_ptr<const gdi::Bitmap> picture) {
  picture_ = std::move(picture);
}

std::shared_ptr<const gdi::Bitmap> PersistentImage::Image() const {
  auto b = gdi::DcBitmap(dc_);
  if (!b) return nullptr;
  // The copy keeps its pixels when later drawing changes the device context's bitmap.
  auto copy = std::make_shared<gdi::Bitmap>(*b);
  copy->role = gdi::Role::Window;  // a free-standing copy, outside the table
  return copy;
}

std::shared_ptr<const gdi::Bitmap> PalettePicture() {
  // The picture is built once, on the first call, and every later call shares it.
  static const std::shared_ptr<const gdi::Bitmap> picture = [] {
    auto b = std::make_shared<gdi::Bitmap>();
    b->width = b->height = 1;
    b->format = gdi::Format::Indexed8;
    b->bits.assign(1, 235);
    // Black, the two design colours, a spread of the colour cube, off-white, white.
    b->palette.fill(gdi::MakePixel(0, 0, 0));
    b->palette[1] = gdi::MakePixel(0x55, 0x2A, 0x7F);
    b->palette[2] = gdi::MakePixel(0x47, 0x46, 0x80);
    int i = 3;
    for (int r = 0; r < 6 && i < 234; ++r)
      for (int g = 0; g < 6 && i < 234; ++g)
        for (int bl = 0; bl < 6 && i < 234; ++bl)
          b->palette[i++] = gdi::MakePixel(r * 51, g * 51, bl * 51);
    // The 216 cube colours fill entries 3 to 218, so the greys take 219 to 233, in steps of 8 from
    // 8 to 120.
    for (int grey = 8; i < 234; grey += 8) b->palette[i++] = gdi::MakePixel(grey, grey, grey);
    b->palette[234] = gdi::MakePixel(0xFB, 0xFB, 0xF3);
    b->palette[235] = gdi::White;
    return b;
  }();
  return picture;
}

}  // namespace forms
