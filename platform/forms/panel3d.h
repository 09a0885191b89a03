// SPDX-License-Identifier: MIT
// A 3-D panel: a bevelled container that can also show a fill bar with a percentage.
#pragma once

#include <QWidget>

namespace forms {

class Panel3D : public QWidget {
  Q_OBJECT
 public:
  enum class Bevel { Raised, Inset };
  explicit Panel3D(QWidget* parent = nullptr, Bevel bevel = Bevel::Raised);

  // The fill bar: 0 to 100 per cent of the panel, with the figure in its middle.
  void SetFloodPercent(float percent);
  float FloodPercent() const { return percent_; }
  void SetFloodShown(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel bevel_;
  bool flood_ = false;
  float percent_ = 0;
};

}  // namespace forms
