// SPDX-License-Identifier: MIT
#include "overview_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "panel3d.h"
#include "picture_box.h"
#include "system.h"

namespace ov {
namespace {

constexpr double kTwips = 15.0;
int Px(double twips) { return TwipsToPixels(twips); }
QRect Rect(const Place& p) { return {Px(p.left), Px(p.top), Px(p.width), Px(p.height)}; }

QString FromNative(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

// The window's icon: a chart sheet with a coast and a compass needle, drawn here so
// the program needs no image files.
QIcon ChartIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  p.setBrush(QColor(0xE4, 0xF0, 0xFA));
  p.drawRect(2, 4, 27, 24);
  QPainterPath land;
  land.moveTo(3, 5);
  land.lineTo(16, 5);
  land.cubicTo(13, 11, 20, 12, 14, 18);
  land.cubicTo(10, 22, 8, 18, 3, 24);
  land.closeSubpath();
  p.setBrush(QColor(0xF2, 0xDC, 0x9B));
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  p.drawPath(land);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB0, 0x20, 0x80));
  p.drawPolygon(QPolygonF({QPointF(23, 9), QPointF(25.5, 17), QPointF(23, 22), QPointF(20.5, 17)}));
  return QIcon(pixmap);
}

}  // namespace

WindowDesign WindowDesign::Standard() {
  WindowDesign d;
  d.form = {1485, 600, 9735, 8280};
  d.pnlOview = {0, 0, 9720, 8685};
  d.picWrk = {750, 8070, 990, 180};
  d.chkCreate = {2220, 30, 2985, 255};
  d.picOview = {30, 300, 9600, 7620};
  d.pnlProgress = {1620, 2790, 6255, 405};
  d.command4 = {5340, 30, 1395, 250};
  d.command2 = {6780, 30, 1395, 250};
  d.command1 = {8220, 30, 1395, 250};
  d.lblFile = {60, 30, 1155, 255};
  d.centreOnResize = true;
  return d;
}

WindowDesign WindowDesign::ToolPanel() {
  WindowDesign d;
  d.form = {1485, 660, 9645, 8205};
  d.toolPanel = true;
  d.sspanel1 = {0, 0, 9645, 495};
  d.pnlOview = {0, 500, 9720, 7700};
  d.workBox = false;
  d.chkCreate = {2220, 120, 2985, 255};
  d.picOview = {0, 0, 9600, 7620};
  d.pnlProgress = {1620, 2790, 6255, 405};
  d.command4 = {5220, 120, 1395, 250};
  d.command2 = {6660, 120, 1395, 250};
  d.command1 = {8100, 120, 1395, 250};
  d.lblFile = {60, 120, 1155, 255};
  d.centreOverview = true;
  return d;
}

OverviewWindow::OverviewWindow(Generator& g, Variant& variant, const ChartDialog& dialog,
                               forms::Dialogs& dialogs, const WindowDesign& design)
    : g_(g), variant_(variant), dialog_(dialog), dialogs_(dialogs), design_(design) {
  end_ = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };
  BuildDesign();
}

OverviewWindow::~OverviewWindow() = default;

void OverviewWindow::BuildDesign() {
  setWindowTitle("ZARN Chart Viewer");
  setWindowIcon(ChartIcon());
  QFont font = this->font();
  font.setPointSizeF(8.25);
  font.setBold(true);
  setFont(font);

  QMenu* file = menuBar()->addMenu("&File");
  mnuOpen_ = file->addAction("&Open");
  mnuExit_ = file->addAction("E&xit");
  connect(mnuOpen_, &QAction::triggered, this, [this] { Open(); });
  connect(mnuExit_, &QAction::triggered, this, [this] { Exit(); });

  central_ = new QWidget(this);
  central_->setAutoFillBackground(true);
  QPalette pal = central_->palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  central_->setPalette(pal);
  setCentralWidget(central_);

  const WindowDesign& d = design_;
  QWidget* commands = central_;
  if (d.toolPanel) {
    // Stays across the window's top whatever its width.
    sspanel1_ = new forms::Panel3D(central_);
    sspanel1_->setGeometry(Rect(d.sspanel1));
    commands = sspanel1_;
  }
  pnlOview_ = new forms::Panel3D(central_);
  pnlOview_->setGeometry(Rect(d.pnlOview));
  if (!d.toolPanel) commands = pnlOview_;

  if (d.workBox) {
    picWrk_ = new forms::PictureBox(pnlOview_);
    picWrk_->setGeometry(Rect(d.picWrk));
    picWrk_->SetClientSize(Px(d.picWrk.width), Px(d.picWrk.height));
    picWrk_->hide();
  }

  chkCreate_ = new QCheckBox("Create \"All Chart\" View file?", commands);
  chkCreate_->setGeometry(Rect(d.chkCreate));
  chkCreate_->hide();
  connect(chkCreate_, &QCheckBox::toggled, this, [this](bool on) { g_.CreateView = on; });

  picOview_ = new forms::PictureBox(pnlOview_);
  picOview_->move(Px(d.picOview.left), Px(d.picOview.top));
  picOview_->SetClientSize(Px(d.picOview.width), Px(d.picOview.height));

  pnlProgress_ = new forms::Panel3D(picOview_, forms::Panel3D::Bevel::Raised);
  pnlProgress_->setGeometry(Rect(d.pnlProgress));
  pnlProgress_->SetFloodShown(true);
  pnlProgress_->hide();

  auto button = [&](const char* caption, const Place& place, void (OverviewWindow::*slot)()) {
    auto* b = new QPushButton(caption, commands);
    b->setGeometry(Rect(place));
    connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
    return b;
  };
  command4_ = button("Start", d.command4, &OverviewWindow::Start);
  command2_ = button("Stop", d.command2, &OverviewWindow::Stop);
  command1_ = button("Exit", d.command1, &OverviewWindow::Exit);

  lblFile_ = new QLabel(commands);
  lblFile_->setGeometry(Rect(d.lblFile));
  QFont small("Arial");
  small.setPointSizeF(6.75);
  small.setBold(true);
  lblFile_->setFont(small);
  lblFile_->setStyleSheet("color: #0000FF;");
  lblFile_->hide();

  // The design gives the outer size; the frame's share is taken off once it is known.
  move(Px(d.form.left), Px(d.form.top));
  // The designed height leaves the foot of the overview's panel under the window's
  // lower edge, where a tall chart's overview would be cut off: the window is made tall
  // enough to show the largest overview box whole.
  const int boxBottom = d.centreOverview ? d.pnlOview.height : d.picOview.top + d.picOview.height;
  const int needed = menuBar()->sizeHint().height() + Px(d.pnlOview.top + boxBottom);
  resize(Px(d.form.width) - 8, std::max(Px(d.form.height) - 31, needed));
  UpdateActions();
}

void OverviewWindow::UpdateActions() {
  command4_->setEnabled(!running_);
  mnuOpen_->setEnabled(!running_);
}

void OverviewWindow::SetJobLabel(const std::string& text) { lblFile_->setText(FromNative(text)); }

void OverviewWindow::ShowCreateCheck() {
  chkCreate_->setChecked(false);
  g_.CreateView = false;
  chkCreate_->show();
}
QString OverviewWindow::JobLabel() const { return lblFile_->text(); }

void OverviewWindow::RunOverview() {
  if (running_) return;
  running_ = true;
  UpdateActions();
  GenerateOverview(g_, *this, variant_);
  running_ = false;
  UpdateActions();
}

void OverviewWindow::Start() {
  if (running_) return;
  // Runs the chart chosen last again, not the tile name the previous run left behind.
  if (!g_.ChosenChart.empty()) {
    g_.ChartFile = g_.ChosenChart;
    if (!g_.ChosenDir.empty()) g_.ChangeDirectory(g_.ChosenDir);
  }
  RunOverview();
}

void OverviewWindow::Stop() { g_.Running = 0; }

// Ending in the middle of a run tells a calling program that the run did not finish.
void OverviewWindow::Exit() { EndProgram(running_ ? 1 : 0); }

void OverviewWindow::Open() {
  if (running_) return;
  const bool chosen = ChooseChart();
  SetJobLabel(g_.ChartFile + ", " + g_.OutputFile);
  if (chosen) RunOverview();
}

bool OverviewWindow::ChooseChart() {
  forms::OpenRequest request;
  request.title = "BSB Chart Files";
  request.initDir = FromNative(g_.DialogDir);
  request.fileName = dialog_.fileName;
  request.defaultExt = dialog_.defaultExt;
  request.filter = dialog_.filter;
  const forms::OpenResult result = dialogs_.Open(this, request);
  if (!result.accepted) return false;

  // The dialog leaves the current directory at the chosen file's directory.
  const auto slash = result.path.rfind('/');
  const std::string dir = slash == std::string::npos ? g_.CurrentDir
                          : slash == 0                ? "/"
                                                      : result.path.substr(0, slash);
  g_.ChangeDirectory(dir);
  g_.DialogDir = g_.CurrentDir;
  g_.ChartFile = result.path;
  g_.RememberChoice();
  bool ok = result.fileTitle.size() >= 4;
  // A relative or empty ChartPath is taken from the start directory, never from the
  // directory the last run moved to.
  if (ok)
    g_.OutputFile = platform::JoinPath(
        g_.FromStart(g_.ChartPath), result.fileTitle.substr(0, result.fileTitle.size() - 4) + ".rle");
  // What the chart kind reads of a chosen chart besides its header (a DRG chart's record).
  if (!variant_.ChartChosen(g_, *this)) ok = false;
  return ok;
}

void OverviewWindow::SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }
std::string OverviewWindow::Caption() const { return windowTitle().toStdString(); }
forms::PersistentImage& OverviewWindow::Overview() { return picOview_->Image(); }
// A design without a work box hands the reader the overview box itself.
forms::PersistentImage& OverviewWindow::Work() {
  return picWrk_ ? picWrk_->Image() : picOview_->Image();
}

void OverviewWindow::SetOverviewSize(double widthTwips, double heightTwips) {
  picOview_->SetClientSize(Px(widthTwips), Px(heightTwips));
  if (design_.centreOverview) {
    // Centred in pnlOview, computed in twips as the panel's and the box's sizes are.
    const double panelW = pnlOview_->width() * kTwips, panelH = pnlOview_->height() * kTwips;
    const double boxW = picOview_->width() * kTwips, boxH = picOview_->height() * kTwips;
    picOview_->move(std::max(0, Px(panelW / 2 - boxW / 2)), std::max(0, Px(panelH / 2 - boxH / 2)));
  }
  // A chart nearly as high as wide gives a box taller than the designed panel (up to
  // 640 pixels): the panel, and the window with it, grow to show the whole overview.
  const int boxBottom = picOview_->y() + picOview_->height();
  if (boxBottom > pnlOview_->height()) pnlOview_->resize(pnlOview_->width(), boxBottom + 2);
  const int needed = menuBar()->sizeHint().height() + pnlOview_->y() + pnlOview_->height();
  if (needed > height()) resize(width(), needed);
}

void OverviewWindow::RefreshOverview() { picOview_->Refresh(); }

void OverviewWindow::SetProgressGeometry(double left, double width) {
  QRect r = pnlProgress_->geometry();
  r.setLeft(static_cast<int>(std::lround(left)));
  r.setWidth(static_cast<int>(std::lround(width)));
  pnlProgress_->setGeometry(r);
}

void OverviewWindow::SetProgressVisible(bool visible) {
  pnlProgress_->setVisible(visible);
  if (visible) pnlProgress_->raise();
}

void OverviewWindow::SetProgress(float percent) { pnlProgress_->SetFloodPercent(percent); }

void OverviewWindow::SetBusyPointer(bool busy) {
  if (busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void OverviewWindow::ShowMessage(const std::string& text, MessageButtons buttons,
                                 MessageIcon icon) {
  forms::MessageRequest request;
  request.title = QCoreApplication::applicationName();
  request.text = QString::fromStdString(text);
  request.okCancel = buttons == MessageButtons::OkCancel;
  request.exclamation = icon == MessageIcon::Exclamation;
  // The pointer shows normally while the user reads the message.
  const bool busy = QGuiApplication::overrideCursor() != nullptr;
  if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  dialogs_.Message(this, request);
  if (busy) QGuiApplication::restoreOverrideCursor();
}

void OverviewWindow::Yield() {
  QCoreApplication::processEvents();
  if (yieldHook_) yieldHook_();
}

void OverviewWindow::EndProgram(int status) { end_(status); }

void OverviewWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (sspanel1_) sspanel1_->resize(width(), sspanel1_->height());
  if (!design_.centreOnResize) return;
  // Keeps the panel centred on the window's outer width.
  const double formWidth = frameGeometry().width() * kTwips;
  const double panelWidth = pnlOview_->width() * kTwips;
  pnlOview_->move(Px(formWidth / 2 - panelWidth / 2), pnlOview_->y());
}

void OverviewWindow::closeEvent(QCloseEvent* event) {
  // Closing the window during a run ends the program as Exit does; nothing is saved.
  if (running_) {
    event->accept();
    EndProgram(1);
    return;
  }
  QMainWindow::closeEvent(event);
}

int RunGeneratorProgram(int argc, char** argv, const char* name, Program program,
                        Variant& variant, const ChartDialog& dialog, const WindowDesign& design) {
  // The command line as the caller typed it, before Qt takes its own options out.
  const std::string cmd = JoinCommandLine(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(name);

  Generator g;
  PrepareProcess(g, program);

  forms::QtDialogs dialogs;
  OverviewWindow window(g, variant, dialog, dialogs, design);
  window.show();
  window.raise();

  const CommandLineStart start = TakeCommandLine(g, program, cmd);
  if (start.singleChart) window.ShowCreateCheck();
  if (start.run) {
    window.SetJobLabel(start.label);
    // The run starts even when the chart kind could not learn what it reads of a chart
    // beforehand: the run then says why it cannot go on.
    variant.ChartChosen(g, window);
    window.RunOverview();
  }
  return QApplication::exec();
}

}  // namespace ov
