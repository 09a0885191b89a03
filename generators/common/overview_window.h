// SPDX-License-Identifier: MIT
// frmOview, the generator programs' window: the overview picture, Start, Stop and Exit,
// the create check box, the hidden job label and the File menu.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "generator.h"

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

class OverviewWindow : public QMainWindow, public RunHost {
  Q_OBJECT
 public:
  OverviewWindow(Generator& g, Variant& variant, const ChartDialog& dialog,
                 forms::Dialogs& dialogs);
  ~OverviewWindow() override;

  // The run, as Start, File > Open and start-up call it.
  void RunOverview();
  void SetJobLabel(const std::string& text);
  QString JobLabel() const;

  // Commands, as the buttons and the menu call them.
  void Start();
  void Stop();
  void Exit();
  void Open();

  // The chart selection behind File > Open; true when a chart was chosen.
  bool ChooseChart();

  // Replaces how the program ends (tests).
  void SetEndProgram(std::function<void()> end) { end_ = std::move(end); }
  // Called at every yield of a run, after pending events (tests).
  void SetYieldHook(std::function<void()> hook) { yieldHook_ = std::move(hook); }

  bool IsRunning() const { return running_; }
  forms::PictureBox& OverviewBox() { return *picOview_; }
  forms::Panel3D& ProgressPanel() { return *pnlProgress_; }
  QPushButton& StartButton() { return *command4_; }
  QPushButton& StopButton() { return *command2_; }
  QAction& OpenAction() { return *mnuOpen_; }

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
  void EndProgram() override;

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
  std::function<void()> end_;
  std::function<void()> yieldHook_;
  bool running_ = false;

  QWidget* central_ = nullptr;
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

}  // namespace ov
