// SPDX-License-Identifier: MIT
#include "panel3d.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace forms {

// The widget paints its whole rectangle itself in paintEvent, so Qt's own background fill is
// turned off.
Panel3D::Panel3D(QWidget* parent, Bevel bevel) : QWidget(parent), bevel_(bevel) {
  setAutoFillBackground(false);
}

void Panel3D::SetFloodPercent(float percent) {
  // Out-of-range values are pinned: 150 shows as 100 and -5 as 0; an unchanged value skips the
  // repaint.
  percent = std::clamp(percent, 0.0f, 100.0f);
  if (percent == percent_) return;
  percent_ = percent;
  update();
}

void Panel3D::SetFloodShown(bool shown) {
  flood_ = shown;
  update();
}

void Panel3D::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0xC0, 0xC0, 0xC0));
  const QColor light(0xFF, 0xFF, 0xFF), dark(0x80, 0x80, 0x80);
  // Raised draws white on the top and left edges and grey on the bottom and right; Inset swaps the
  // two.
  const QColor& topLeft = bevel_ == Bevel::Raised ? light : dark;
  const QColor& bottomRight = bevel_ == Bevel::Raised ? dark : light;
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  if (!flood_) return;

  // The bar sits in a sunken well inside the bevel.
  const QRect well = r.adjusted(3, 3, -3, -3);
  p.fillRect(well, Qt::white);
  p.setPen(dark);
  p.drawRect(well.adjusted(0, 0, -1, -1));
  const QRect inner = well.adjusted(1, 1, -1, -1);
  // The bar's width is rounded from the inner width: 100 pixels at 37.4 per cent fill 37.
  const int filled = static_cast<int>(std::lround(inner.width() * percent_ / 100.0f));
  const QRect bar(inner.left(), inner.top(), filled, inner.height());
  p.fillRect(bar, QColor(0x00, 0x00, 0x80));

  const QString text = QString::number(static_cast<int>(std::lround(percent_))) + "%";
  QFont font = p.font();
  font.setBold(true);
  p.setFont(font);
  // The figure reads white over the bar and navy over the empty part.
  p.setPen(QColor(0x00, 0x00, 0x80));
  p.drawText(inner, Qt::AlignCenter, text);
  // The second pass, clipped to the bar, repaints in white only the part of the figure that lies
  // over the navy.
  p.setClipRect(bar);
  p.setPen(Qt::white);
  p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace forms
