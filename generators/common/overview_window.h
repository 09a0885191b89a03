// SPDX-License-Identifier: MIT
// frmOview, the generator programs' window: the overview picture, Start, Stop and Exit,
// the create check box, the hidden job label and the File menu.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "generator.h"
#include "startup.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;

namespace forms {
class Panel3D;
class PictureBox;
}  // namespace forms

namespace ov {

// How a program's File > Open chooses its chart.
struct ChartDialog {
  QString fileName;
  QString defaultExt;
  QString filter;
};

// A control's place in twips: left, top, width, height (15 twips to a pixel).
struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};

// The window's design: where each control lies, in twips, and the few ways the
// programs' layouts differ. The buttons, the check box and the hidden label lie in the
// top tool panel when there is one, else in the overview panel.
struct WindowDesign {
  Place form;
  bool toolPanel = false;  // SSPanel1, across the window's top
  Place sspanel1;
  Place pnlOview;
  bool workBox = true;  // the hidden picWrk that the reader is handed
  Place picWrk;
  Place chkCreate;
  Place picOview;
  Place pnlProgress;
  Place command4, command2, command1;
  Place lblFile;
  // A run centres the overview box in pnlOview once it has sized it.
  bool centreOverview = false;
  // Resizing the window keeps pnlOview centred on the window's outer width.
  bool centreOnResize = false;

  // ovtile32's design, which the DRG programs share.
  static WindowDesign Standard();
  // ovbsb32's: the commands in a tool panel above the overview.
  static WindowDesign ToolPanel();
};

class OverviewWindow : public QMainWindow, public RunHost {
  Q_OBJECT
 public:
  OverviewWindow(Generator& g, Variant& variant, const ChartDialog& dialog,
                 forms::Dialogs& dialogs, const WindowDesign& design = WindowDesign::Standard());
  ~OverviewWindow() override;

  // The run, as Start, File > Open and start-up call it.
  void RunOverview();
  void SetJobLabel(const std::string& text);
  QString JobLabel() const;
  // Start-up's single-chart branch: the create check box shows, unticked, and runs
  // save only while it is ticked.
  void ShowCreateCheck();

  // Commands, as the buttons and the menu call them.
  void Start();
  void Stop();
  void Exit();
  void Open();

  // The chart selection behind File > Open; true when a chart was chosen.
  bool ChooseChart();

  // Replaces how the program ends (tests); it gets the exit status.
  void SetEndProgram(std::function<void(int)> end) { end_ = std::move(end); }
  // Called at every yield of a run, after pending events (tests).
  void SetYieldHook(std::function<void()> hook) { yieldHook_ = std::move(hook); }

  bool IsRunning() const { return running_; }
  forms::PictureBox& OverviewBox() { return *picOview_; }
  forms::Panel3D& ProgressPanel() { return *pnlProgress_; }
  QPushButton& StartButton() { return *command4_; }
  QPushButton& StopButton() { return *command2_; }
  QCheckBox& CreateCheck() { return *chkCreate_; }
  QAction& OpenAction() { return *mnuOpen_; }
  forms::Panel3D& OverviewPanel() { return *pnlOview_; }

  // RunHost
  void SetCaption(const std::string& text) override;
  std::string Caption() const override;
  forms::PersistentImage& Overview() override;
  forms::PersistentImage& Work() override;
  void SetOverviewSize(double widthTwips, double heightTwips) override;
  void RefreshOverview() override;
  void SetProgressGeometry(double left, double width) override;
  void SetProgressVisible(bool visible) override;
  void SetProgress(float percent) override;
  void SetBusyPointer(bool busy) override;
  void ShowMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
  void Yield() override;
  void EndProgram(int status) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildDesign();
  void UpdateActions();

  Generator& g_;
  Variant& variant_;
  ChartDialog dialog_;
  forms::Dialogs& dialogs_;
  WindowDesign design_;
  std::function<void(int)> end_;
  std::function<void()> yieldHook_;
  bool running_ = false;

  QWidget* central_ = nullptr;
  forms::Panel3D* sspanel1_ = nullptr;
  forms::Panel3D* pnlOview_ = nullptr;
  forms::PictureBox* picOview_ = nullptr;
  forms::PictureBox* picWrk_ = nullptr;
  forms::Panel3D* pnlProgress_ = nullptr;
  QCheckBox* chkCreate_ = nullptr;
  QLabel* lblFile_ = nullptr;
  QPushButton* command4_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command1_ = nullptr;
  QAction* mnuOpen_ = nullptr;
  QAction* mnuExit_ = nullptr;
};

// A generator program's main: start-up (Program's settings, directories and reader
// library), the window with the variant's chart dialog and design, the command line, and
// the event loop. `cmd` is the command line as the caller typed it.
int RunGeneratorProgram(int argc, char** argv, const char* name, Program program,
                        Variant& variant, const ChartDialog& dialog, const WindowDesign& design);

}  // namespace ov
