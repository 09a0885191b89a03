// SPDX-License-Identifier: MIT
// The persistent off-screen image of a picture box: a surface device context that all
// drawing goes into, a background colour, and an assigned picture that shows beneath
// the drawing. It has no widget of its own, so a headless front-end uses it as it is and
// the Qt picture box paints it.
#pragma once

#include <memory>

#include "gdi/gdi.h"

namespace forms {

class PersistentImage {
 public:
  explicit PersistentImage(int width = 1, int height = 1);
  ~PersistentImage();
  PersistentImage(const PersistentImage&) = delete;
  PersistentImage& operator=(const PersistentImage&) = delete;

  gdi::Handle hDC() const { return dc_; }
  // A window handle for the readers' calls; unique in the process, never a gdi handle.
  std::intptr_t hWnd() const { return wnd_; }

  int Width() const;
  int Height() const;
  // New client size in pixels; the image keeps what fits and the rest shows the
  // background and picture.
  void Resize(int width, int height);

  // Clears the run-time drawing: background colour, then the picture at the top left.
  void Cls();

  gdi::Pixel BackColor() const { return back_; }
  void SetBackColor(gdi::Pixel colour) { back_ = colour; }

  // The assigned picture (may be null).
  std::shared_ptr<const gdi::Bitmap> Picture() const { return picture_; }
  void SetPicture(std::shared_ptr<const gdi::Bitmap> picture);

  // A copy of the persistent image as it stands.
  std::shared_ptr<const gdi::Bitmap> Image() const;
  // The live image, for painting; valid until the next Resize.
  std::shared_ptr<const gdi::Bitmap> Live() const { return gdi::DcBitmap(dc_); }

 private:
  void DrawPicture(gdi::Bitmap& target) const;

  gdi::Handle dc_ = 0;
  std::intptr_t wnd_ = 0;
  gdi::Pixel back_ = gdi::White;
  std::shared_ptr<const gdi::Bitmap> picture_;
};

// The design-time picture of the programs' picture boxes: a 1 x 1 white pixel of an
// 8-bit bitmap whose 236-colour palette gives a palette display its colours.
std::shared_ptr<const gdi::Bitmap> PalettePicture();

}  // namespace forms
