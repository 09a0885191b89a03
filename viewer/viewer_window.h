// SPDX-License-Identifier: MIT
// Form1, the viewer's window: the display with its scroll bars, Load, Exit and DRG Info,
// the pointer readout and the DRG Info frame.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "dialogs.h"
#include "drg_record.h"
#include "show_raster.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace forms {
class PictureBox;
}

namespace viewer {

inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 480;

class ViewerWindow : public QWidget {
 public:
  // `programDir`: where the program lies; the Open dialog starts in its "charts".
  ViewerWindow(forms::Dialogs& dialogs, const std::string& programDir,
               PictureLoader loadPicture);
  ~ViewerWindow() override;

  // Commands, as the buttons call them.
  void Load();
  void Exit();
  void DrgInfo();
  // Makes `path` the current file and shows its top-left window, as Load does after the
  // dialog (the command line comes here too).
  void OpenFile(const std::string& path);

  // The pointer moved to (x, y) pixels of the display.
  void PointerMoved(int x, int y);

  // Replaces how the window shows a window of a file (tests watch the calls); the
  // default draws through ShowRasterWindow. `report` says whether failures are told.
  using ShowFn = std::function<void(const std::string& file, int x, int y, int w, int h,
                                    bool report)>;
  void SetShow(ShowFn show) { show_ = std::move(show); }
  // The default, for a replacement that also draws.
  void ShowRaster(const std::string& file, int x, int y, int w, int h, bool report);
  // Replaces how the program ends (tests).
  void SetEndProgram(std::function<void()> end) { end_ = std::move(end); }

  const std::string& CurrentFile() const { return file_; }
  const std::string& DialogDir() const { return dialogDir_; }
  const drg::DrgInfo& Drg() const { return drg_; }
  forms::PictureBox& Picture1() { return *picture1_; }
  forms::PictureBox& Picture2() { return *picture2_; }
  QScrollBar& HScroll1() { return *hscroll1_; }
  QScrollBar& VScroll1() { return *vscroll1_; }
  QPushButton& Command1() { return *command1_; }
  QPushButton& Command2() { return *command2_; }
  QPushButton& Command3() { return *command3_; }
  QLabel& Readout() { return *lblx_; }
  QGroupBox& Frame1() { return *frame1_; }
  QListWidget& List1() { return *list1_; }

 private:
  void BuildDesign();
  void ScrollChanged();
  void Message(const std::string& text);

  forms::Dialogs& dialogs_;
  PictureLoader loadPicture_;
  std::string file_;
  std::string dialogDir_;
  drg::DrgInfo drg_;
  ShowFn show_;
  std::function<void()> end_;
  bool resetting_ = false;

  forms::PictureBox* picture1_ = nullptr;
  forms::PictureBox* picture2_ = nullptr;
  QScrollBar* hscroll1_ = nullptr;
  QScrollBar* vscroll1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command3_ = nullptr;
  QLabel* lblx_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QListWidget* list1_ = nullptr;
};

}  // namespace viewer
