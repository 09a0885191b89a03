// SPDX-License-Identifier: MIT
// A picture box: a widget that shows its persistent image, which keeps every drawing
// until it is cleared. The widget has no border: its client area is the whole widget.
#pragma once

#include <QWidget>

#include "persistent_image.h"

namespace forms {

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  PersistentImage& Image() { return image_; }
  // Sizes the widget and its image together, in pixels.
  void SetClientSize(int width, int height);
  // Shows the image as it stands now.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PersistentImage image_;
};

}  // namespace forms
