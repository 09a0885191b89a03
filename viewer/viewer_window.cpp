// SPDX-License-Identifier: MIT
#include "viewer_window.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cmath>

#include "drg_panel.h"
#include "picture_box.h"
#include "readout.h"
#include "system.h"
#include "zarn.h"

namespace viewer {
namespace {

constexpr const char* kProgramName = "ovshow";

// A control's place in twips (15 to a pixel).
struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};
// Twips to pixels, rounded to the nearest: 8715 twips give 581 px, 255 give 17.
int Px(double twips) { return static_cast<int>(std::lround(twips / 15.0)); }
QRect Rect(const Place& p) { return {Px(p.left), Px(p.top), Px(p.width), Px(p.height)}; }

// In pixels the client area sits at (73, 173) and is 753 x 422.
constexpr Place kForm{1095, 2595, 11295, 6330};  // the client area
constexpr Place kPicture1{300, 240, 8715, 5715};
// A hidden 5 x 5 box whose only use is to hold the blank picture that ShowRaster passes on.
constexpr Place kPicture2{0, 5400, 75, 75};
constexpr Place kHScroll1{300, 6060, 8715, 255};
constexpr Place kVScroll1{9060, 240, 255, 5715};
constexpr Place kCommand1{9960, 240, 1275, 495};
constexpr Place kCommand2{9960, 960, 1275, 495};
constexpr Place kCommand3{9960, 1740, 1275, 495};
constexpr Place kLblx{9540, 2460, 1695, 375};
// The frame's parent is picture1_, so this place is measured from the display's corner: (116, 20)
// px.
constexpr Place kFrame1{1740, 300, 5415, 5115};
constexpr Place kList1{420, 480, 4575, 4155};

// Read again on each call, so the readout and DRG panel follow the system locale's decimal point.
std::string DecimalPoint() { return QLocale::system().decimalPoint().toStdString(); }
// Decodes with Qt's file-name encoding, the counterpart of the encodeName that main uses for the
// command-line path.
QString FromNative(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

// The display: a picture box that tells where the pointer moves.
class DisplayBox : public forms::PictureBox {
 public:
  explicit DisplayBox(QWidget* parent, std::function<void(int, int)> moved)
      : forms::PictureBox(parent), moved_(std::move(moved)) {
    // Without mouse tracking, moves would be reported only while a button is held.
    setMouseTracking(true);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    // Widget pixels; PointerMoved turns them into twips by multiplying by 15.
    const QPoint p = event->position().toPoint();
    moved_(p.x(), p.y());
  }

 private:
  std::function<void(int, int)> moved_;
};

// A frame that reports a click (press and release with the left button inside it).
class ClickFrame : public QGroupBox {
 public:
  ClickFrame(const QString& title, QWidget* parent, std::function<void()> clicked)
      : QGroupBox(title, parent), clicked_(std::move(clicked)) {}

 protected:
  // Accepting the press and release keeps them from reaching the display box beneath the frame.
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Reset on every release, so a release with no left press before it never counts as a click.
    pressed_ = false;
    event->accept();
    if (click) clicked_();
  }

 private:
  std::function<void()> clicked_;
  bool pressed_ = false;
};

// Draws a list line "label<tabs>value" with the values of all lines lined up in one
// column after the longest label, the value cut short with "..." where its column ends.
class TabbedLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The style draws the item's background and selection with the text removed; label and value are
  // then drawn here.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const qsizetype tab = text.indexOf('\t');
    const QString label = tab < 0 ? text : text.left(tab);
    // Skips every tab in the run; a line with no tab is all label, with an empty value.
    qsizetype start = tab < 0 ? text.size() : tab;
    while (start < text.size() && text[start] == '\t') ++start;
    const QString value = text.mid(start);

    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    const QFontMetrics fm(opt.font);
    // The value column starts at the width of "LonFac" plus two average characters, the same for
    // every line, so all values line up.
    const int valueLeft = fm.horizontalAdvance("LonFac") + 2 * fm.averageCharWidth();
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                          : QPalette::Text));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter->drawText(r, flags, label);
    const QRect valueRect = r.adjusted(valueLeft, 0, 0, 0);
    painter->drawText(valueRect, flags, fm.elidedText(value, Qt::ElideRight, valueRect.width()));
    painter->restore();
  }
};

// The range runs 0 to 32767, and an arrow click or a trough click both move by `step` pixels (640
// across, 480 down).
QScrollBar* ScrollBar(Qt::Orientation orientation, QWidget* parent, const Place& place, int step) {
  auto* bar = new QScrollBar(orientation, parent);
  bar->setGeometry(Rect(place));
  bar->setRange(0, 32767);
  bar->setSingleStep(step);
  bar->setPageStep(step);
  // Change comes when the value is set, and at the end of a drag, never during one.
  bar->setTracking(false);
  return bar;
}

}  // namespace

ViewerWindow::ViewerWindow(forms::Dialogs& dialogs, const std::string& programDir,
                           PictureLoader loadPicture)
    : dialogs_(dialogs), loadPicture_(std::move(loadPicture)) {
  end_ = [] { QCoreApplication::exit(0); };
  show_ = [this](const std::string& file, int x, int y, int w, int h, bool report) {
    ShowRaster(file, x, y, w, h, report);
  };
  // Must come before the next line: it creates picture1_ and picture2_ and gives picture1_ its
  // palette picture.
  BuildDesign();
  // Form_Load
  picture2_->Image().SetPicture(picture1_->Image().Picture());
  // The first Open dialog starts in the charts folder beside the program; OpenFile then moves it
  // to each opened file's folder.
  dialogDir_ = platform::JoinPath(programDir, "charts");
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::BuildDesign() {
  setWindowTitle("Form1");
  move(Px(kForm.left), Px(kForm.top));
  resize(Px(kForm.width), Px(kForm.height));

  picture1_ = new DisplayBox(this, [this](int x, int y) { PointerMoved(x, y); });
  picture1_->move(Px(kPicture1.left), Px(kPicture1.top));
  picture1_->SetClientSize(Px(kPicture1.width), Px(kPicture1.height));
  picture1_->Image().SetPicture(forms::PalettePicture());
  picture1_->Image().SetBackColor(gdi::White);
  picture1_->Image().Cls();

  picture2_ = new forms::PictureBox(this);
  picture2_->move(Px(kPicture2.left), Px(kPicture2.top));
  picture2_->SetClientSize(Px(kPicture2.width), Px(kPicture2.height));
  picture2_->hide();

  hscroll1_ = ScrollBar(Qt::Horizontal, this, kHScroll1, 640);
  vscroll1_ = ScrollBar(Qt::Vertical, this, kVScroll1, 480);
  // Both bars re-read the file at the new window, unless OpenFile is resetting them.
  connect(hscroll1_, &QScrollBar::valueChanged, this, [this] { ScrollChanged(); });
  connect(vscroll1_, &QScrollBar::valueChanged, this, [this] { ScrollChanged(); });

  auto button = [&](const char* caption, const Place& place, void (ViewerWindow::*slot)()) {
    auto* b = new QPushButton(caption, this);
    b->setGeometry(Rect(place));
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    return b;
  };
  command1_ = button("Load", kCommand1, &ViewerWindow::Load);
  command2_ = button("Exit", kCommand2, &ViewerWindow::Exit);
  command3_ = button("DRG Info", kCommand3, &ViewerWindow::DrgInfo);

  lblx_ = new QLabel(this);
  lblx_->setGeometry(Rect(kLblx));

  // A click anywhere on the frame hides it again.
  frame1_ = new ClickFrame("DRG Info", picture1_, [this] { frame1_->hide(); });
  frame1_->setGeometry(Rect(kFrame1));
  list1_ = new QListWidget(frame1_);
  list1_->setGeometry(Rect(kList1));
  // Two columns: the items fill the first from the top, then the second.
  list1_->setFlow(QListView::TopToBottom);
  list1_->setWrapping(true);
  list1_->setResizeMode(QListView::Adjust);
  list1_->setUniformItemSizes(true);
  list1_->setItemDelegate(new TabbedLineDelegate(list1_));
  list1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Half the list's inner width, so two columns fit across it; the twenty DRG lines then run down
  // the first column and on into the second.
  const int columnWidth = (list1_->width() - 2 * list1_->frameWidth()) / 2;
  list1_->setGridSize(QSize(columnWidth, list1_->fontMetrics().height() + 2));
  frame1_->hide();
}

void ViewerWindow::Message(const std::string& text) {
  forms::MessageRequest request;
  request.title = kProgramName;
  request.text = QString::fromStdString(text);
  dialogs_.Message(this, request);
}

void ViewerWindow::ShowRaster(const std::string& file, int x, int y, int w, int h, bool report) {
  // Blank shows picture2_'s picture, which the constructor took from picture1_'s palette picture.
  ShowTarget target{picture1_->Image(), picture2_->Image().Picture(), loadPicture_, nullptr};
  if (report) target.showError = [this](const std::string& text) { Message(text); };
  ShowRasterWindow(target, file, x, y, w, h);
  picture1_->Refresh();
}

void ViewerWindow::Load() {
  frame1_->hide();
  forms::OpenRequest request;
  request.title = "Open";
  request.initDir = FromNative(dialogDir_);
  // Every file, with or without an extension.
  request.filter = "All Files|*";
  const forms::OpenResult result = dialogs_.Open(this, request);
  // A cancelled dialog keeps the current file and view.
  if (!result.accepted) return;
  OpenFile(result.path);
}

void ViewerWindow::OpenFile(const std::string& path) {
  file_ = path;
  // Both bars go back to the left and top without reading: the one read follows.
  resetting_ = true;
  hscroll1_->setValue(0);
  vscroll1_->setValue(0);
  resetting_ = false;
  // Failures are told here, once for the file, and not again as it scrolls.
  show_(file_, 0, 0, kWindowWidth, kWindowHeight, true);
  // For example, "/a/b.kap" gives "/a", "/b.kap" gives "/", and a bare "b.kap" gives the current
  // directory.
  const auto slash = path.rfind('/');
  dialogDir_ = slash == std::string::npos ? platform::CurrentDirectory()
               : slash == 0               ? "/"
                                          : path.substr(0, slash);
}

void ViewerWindow::ScrollChanged() {
  if (resetting_) return;
  // The bar values are the pixel offset of the window into the file.
  show_(file_, hscroll1_->value(), vscroll1_->value(), kWindowWidth, kWindowHeight, false);
}

void ViewerWindow::PointerMoved(int x, int y) {
  // For example, a pointer at (10, 20) px with the bars at 640 and 0 gives twips (150, 300), hence
  // row 300/15 + 0 = 20 and column 150/15 + 640 = 650: "20 , 650".
  const std::string text =
      ReadoutText(x * 15.0, y * 15.0, hscroll1_->value(), vscroll1_->value(), DecimalPoint());
  lblx_->setText(QString::fromStdString(text));
}

void ViewerWindow::Exit() { end_(); }

void ViewerWindow::DrgInfo() {
  using ReadDrgInfoSFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t,
                                          ZarnDrgRecord*);
  constexpr const char* kLibrary = "libzarn321.so";
  std::string error;
  const auto read =
      reinterpret_cast<ReadDrgInfoSFn>(platform::BindExportOnce(kLibrary, "ReadDRGInfoS", &error));
  if (!read) {
    Message("The reader library " + std::string(kLibrary) + " cannot be used: " + error);
    return;
  }
  // The record is seeded from the previous result, converted to the exchange layout for the
  // library, filled by it, and converted back into drg_.
  ZarnDrgRecord record = drg::ToExchanged(drg_);
  read(file_.c_str(), picture1_->Image().hDC(), picture1_->Image().hWnd(), &record);
  drg_ = drg::FromExchanged(record);

  frame1_->show();
  // Refilled on every press, so the panel always shows the current file's record.
  list1_->clear();
  for (const std::string& line : DrgPanelLines(drg_, DecimalPoint())) {
    // A long value is cut at its column's edge; the pointer shows it whole.
    auto* item = new QListWidgetItem(QString::fromStdString(line));
    // For example "Zone\t\t\t15" gets the tooltip "Zone: 15".
    item->setToolTip(item->text().replace("\t\t\t", ": "));
    list1_->addItem(item);
  }
}

}  // namespace viewer
