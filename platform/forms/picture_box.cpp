// SPDX-License-Identifier: MIT
#include "picture_box.h"

#include <QImage>
#include <QPainter>

namespace forms {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  image_.SetPicture(PalettePicture());
  image_.Cls();
}

void PictureBox::SetClientSize(int width, int height) {
  // Zero or negative sizes become 1, so neither the image nor the widget is ever empty:
  // SetClientSize(0, 5) gives a 1 x 5 image.
  width = std::max(width, 1);
  height = std::max(height, 1);
  image_.Resize(width, height);
  resize(width, height);
  update();
}

void PictureBox::Refresh() { update(); }

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  auto bitmap = image_.Live();
  if (!bitmap) return;
  // The QImage wraps the bitmap's bytes without copying them, so `bitmap` must stay alive until
  // drawImage returns, which this local ensures.
  const QImage view(bitmap->bits.data(), bitmap->width, bitmap->height,
                    static_cast<qsizetype>(bitmap->stride()), QImage::Format_RGB32);
  painter.drawImage(0, 0, view);
}

}  // namespace forms
