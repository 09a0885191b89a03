// SPDX-License-Identifier: MIT
// Form1: start-up, Load, the scroll bars, the pointer readout and DRG Info, with the
// dialogs answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <filesystem>

#include "picture_box.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "viewer_window.h"
#include "zarn.h"

namespace {

namespace fs = std::filesystem;
const std::string kSamples = OV_SAMPLES_DIR;


// Records the arguments of every show request, so a test can compare the exact sequence of reads a
// Load or a scroll causes.
struct ShowCall {
  std::string file;
  int x, y, w, h;
  bool report;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of calls.
  bool operator==(const ShowCall&) const = default;
};

class Form1 : public ::testing::Test {
 protected:
  Form1() {
    // The hook records the call and then still forwards it to ShowRaster, so the display changes
    // as it would without the test.
    window.SetShow([this](const std::string& file, int x, int y, int w, int h, bool report) {
      calls.push_back({file, x, y, w, h, report});
      window.ShowRaster(file, x, y, w, h, report);
    });
    // Replaced so that Exit only sets a flag instead of ending the test process.
    window.SetEndProgram([this] { ended = true; });
  }
  // Primes the scripted dialog to accept with the full path and the bare file name; the next Load
  // click receives this answer.
  void Choose(const std::string& path) {
    dialogs.answer = {true, path, fs::path(path).filename().string()};
  }
  bool DisplayBlank() {
    const auto shown = window.Picture1().Image().Image();
    for (int y = 0; y < shown->height; ++y)
      for (int x = 0; x < shown->width; ++x)
        if (shown->at(x, y) != gdi::White) return false;
    return true;
  }
  // Sends a press and then a release at a point local to the widget, with the matching global
  // position, which together make one left click.
  void Click(QWidget& widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
  }

  TempDir dir;
  ScriptedDialogs dialogs;
  // Members are built in declaration order, so dialogs exists before the window that is handed it;
  // DialogDir is later "/opt/ov" plus "/charts".
  viewer::ViewerWindow window{dialogs, "/opt/ov", &viewer::LoadPlatformPicture};
  std::vector<ShowCall> calls;
  bool ended = false;
};

// Each bar runs from 0 to 32767 and steps by one read window, 640 across and 480 down. The display
// is 581 x 381, smaller than that window.
TEST_F(Form1, StartsBlankWithTheDesignedControls) {
  EXPECT_EQ(window.windowTitle(), "Form1");
  EXPECT_EQ(window.size(), QSize(753, 422));
  EXPECT_EQ(window.Picture1().geometry(), QRect(20, 16, 581, 381));
  EXPECT_EQ(window.Picture1().Image().Width(), 581);
  EXPECT_TRUE(DisplayBlank());
  EXPECT_EQ(window.Picture2().Image().Picture(), window.Picture1().Image().Picture());
  EXPECT_EQ(window.Picture1().Image().Picture(), forms::PalettePicture());
  EXPECT_TRUE(window.Picture2().isHidden());
  EXPECT_TRUE(window.Frame1().isHidden());
  EXPECT_EQ(window.Readout().text(), "");
  EXPECT_EQ(window.DialogDir(), "/opt/ov/charts");
  EXPECT_EQ(window.Command1().text(), "Load");
  EXPECT_EQ(window.Command2().text(), "Exit");
  EXPECT_EQ(window.Command3().text(), "DRG Info");
  for (QScrollBar* bar : {&window.HScroll1(), &window.VScroll1()}) {
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 32767);
  }
  EXPECT_EQ(window.HScroll1().singleStep(), 640);
  EXPECT_EQ(window.HScroll1().pageStep(), 640);
  EXPECT_EQ(window.VScroll1().singleStep(), 480);
  EXPECT_EQ(window.VScroll1().pageStep(), 480);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Form1, LoadCancelledChangesNothing) {
  window.Command1().click();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].initDir, "/opt/ov/charts");
  // The dialog lists files without an extension too.
  const QStringList filters = forms::NameFilters(dialogs.requests[0].filter);
  ASSERT_FALSE(filters.isEmpty());
  const QString first = filters[0];
  // Takes the pattern between the last "(" and the closing ")" of the first filter. It then checks
  // that this pattern matches "chart", a name without an extension.
  const auto open = first.lastIndexOf('(');
  EXPECT_TRUE(QDir::match(first.mid(open + 1).chopped(1), "chart")) << first.toStdString();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(window.CurrentFile(), "");
  EXPECT_EQ(window.DialogDir(), "/opt/ov/charts");
}

TEST_F(Form1, LoadResetsTheBarsAndReadsOnce) {
  const std::string chart = dir.Write("charts/a/chart.kap", "");
  window.HScroll1().setValue(1280);
  window.VScroll1().setValue(960);
  window.Frame1().show();
  // Moving the bars before any Load may already have asked for shows, so the list is cleared
  // before the Load under test.
  calls.clear();

  Choose(chart);
  window.Command1().click();
  // One read at the origin, with report true so a failure would be told. The file here is empty,
  // yet the call is still made and recorded.
  EXPECT_EQ(calls, (std::vector<ShowCall>{{chart, 0, 0, 640, 480, true}}));
  EXPECT_EQ(window.HScroll1().value(), 0);
  EXPECT_EQ(window.VScroll1().value(), 0);
  EXPECT_TRUE(window.Frame1().isHidden());
  EXPECT_EQ(window.CurrentFile(), chart);
  EXPECT_EQ(window.DialogDir(), dir / "charts/a");

  // The next Load starts in the chosen file's folder.
  window.Command1().click();
  EXPECT_EQ(dialogs.requests.back().initDir.toStdString(), dir / "charts/a");
}

// Each settled bar change rereads the window at the new values with report false. Both a single
// step and a page step add 480 to the vertical bar, and the DRG frame stays open while scrolling.
TEST_F(Form1, ScrollingRereadsTheWindowButNotWhileDragging) {
  window.OpenFile("/c/chart.kap");
  calls.clear();
  window.Frame1().show();

  window.HScroll1().setValue(640);
  window.VScroll1().triggerAction(QAbstractSlider::SliderSingleStepAdd);
  window.VScroll1().triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(calls, (std::vector<ShowCall>{{"/c/chart.kap", 640, 0, 640, 480, false},
                                          {"/c/chart.kap", 640, 480, 640, 480, false},
                                          {"/c/chart.kap", 640, 960, 640, 480, false}}));
  EXPECT_FALSE(window.Frame1().isHidden());

  calls.clear();
  QScrollBar& bar = window.HScroll1();
  // While the slider is held down, position changes request nothing. Releasing it reads once at
  // the last position, 5000 across and the vertical 960 kept.
  bar.setSliderDown(true);
  bar.setSliderPosition(3000);
  bar.setSliderPosition(5000);
  EXPECT_TRUE(calls.empty());
  bar.setSliderDown(false);
  EXPECT_EQ(calls, (std::vector<ShowCall>{{"/c/chart.kap", 5000, 960, 640, 480, false}}));
}

// The pointer at (10, 20) with the horizontal bar at 640 gives row 20 and column 10 + 640 = 650.
// Raising the vertical bar to 32767 moves the row to 20 + 32767 = 32787.
TEST_F(Form1, TheReadoutFollowsThePointerAndTheBars) {
  window.HScroll1().setValue(640);
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 20), QPointF(10, 20), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&window.Picture1(), &move);
  EXPECT_EQ(window.Readout().text(), "20 , 650");
  window.VScroll1().setValue(32767);
  QApplication::sendEvent(&window.Picture1(), &move);
  EXPECT_EQ(window.Readout().text(), "32787 , 650");
}

// The Load and the two scrolls make three calls, but only the Load reports, so a single message
// names the file. The display stays blank and the failure does not end the program.
TEST_F(Form1, AFailedLoadIsToldOnceAndScrollingStaysQuiet) {
  const std::string missing = dir / "missing.kap";
  Choose(missing);
  window.Command1().click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, "ovshow");
  EXPECT_NE(dialogs.messages[0].text.toStdString().find(missing), std::string::npos);
  window.HScroll1().setValue(640);
  window.VScroll1().setValue(480);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(DisplayBlank());
  EXPECT_FALSE(ended);
}

TEST_F(Form1, AKapChartScrolledShowsTheReadersWindow) {
  const std::string file = kSamples + "/bsb/11370_2.KAP";
  if (!fs::exists(file)) GTEST_SKIP() << "no KAP sample";
  window.OpenFile(file);
  window.HScroll1().setValue(1280);
  window.VScroll1().setValue(960);
  const std::int32_t handle = ReadKAP(file.c_str(), 0, 0, 1280, 960, 640, 480, 0);
  ASSERT_GT(handle, 0);
  const auto want = gdi::GetBitmap(handle);
  gdi::DeleteObject(handle);
  const auto shown = window.Picture1().Image().Image();
  EXPECT_FALSE(DisplayBlank());
  // The display is smaller than the 640 x 480 window, so only the window's top-left 581 x 381
  // pixels are compared.
  int wrong = 0;
  for (int y = 0; y < shown->height; ++y)
    for (int x = 0; x < shown->width; ++x) wrong += shown->at(x, y) != want->at(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Form1, DrgInfoFillsTheFrameAndAClickHidesIt) {
  const std::string file = kSamples + "/drg/utmsmall.tif";
  if (!fs::exists(file)) GTEST_SKIP() << "no GeoTIFF sample";
  window.OpenFile(file);
  window.Command3().click();
  // isVisibleTo judges the frame against the window rather than the screen, so it holds though the
  // test never shows the window.
  EXPECT_TRUE(window.Frame1().isVisibleTo(&window));
  EXPECT_EQ(window.Drg().Status, 0);
  EXPECT_EQ(window.Drg().Width, 100);
  ASSERT_EQ(window.List1().count(), 20);
  EXPECT_TRUE(window.List1().item(0)->text().startsWith("Desc\t\t\t"));
  EXPECT_EQ(window.List1().item(4)->text(), "Width\t\t\t100");
  // Values too long for their column are there whole when the pointer rests on them.
  EXPECT_EQ(window.List1().item(10)->toolTip(),
            window.List1().item(10)->text().replace("\t\t\t", ": "));
  EXPECT_TRUE(window.List1().item(10)->toolTip().startsWith("LatA: 33.9020838"));
  EXPECT_TRUE(window.List1().item(19)->text().startsWith("Datum\t\t\t"));

  // Again: the list is filled afresh, not added to.
  window.Command3().click();
  EXPECT_EQ(window.List1().count(), 20);

  Click(window.Frame1(), QPoint(5, 5));
  EXPECT_FALSE(window.Frame1().isVisibleTo(&window));

  // A file that is no TIFF shows the first six lines only.
  window.OpenFile(dir.Write("notes.txt", "text"));
  window.Command3().click();
  EXPECT_EQ(window.Drg().Status, -1);
  EXPECT_EQ(window.List1().count(), 6);
  // Only the Load told of the file ("no reader"); DRG Info has nothing to add.
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

// Exit calls the end hook that the fixture replaced.
TEST_F(Form1, ExitEndsTheProgram) {
  window.Command2().click();
  EXPECT_TRUE(ended);
}

}  // namespace
