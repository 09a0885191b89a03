// SPDX-License-Identifier: MIT
// The generator window's commands, with dialogs answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QPushButton>

#include "bsb_variant.h"
#include "drg_variant.h"
#include "fake_drg.h"
#include "fixtures.h"
#include "overview_window.h"
#include "panel3d.h"
#include "picture_box.h"
#include "scripted_dialogs.h"

namespace {

using namespace ovtest;


class Window : public ::testing::Test {
 protected:
  Window() {
    // The window follows the process's directory; each test starts from a lasting one.
    fs::current_path(fs::temp_directory_path());
    WriteHeader(dir / "charthdr/ABCDEFGH.HDR", "ABCDEFGH", "D03");
    for (const auto& t : AllTiles("ABCDEFGH", "D03")) Touch(dir / "ABCDEFGH" / t);
    FakeTiles::Reset(AllTiles("ABCDEFGH", "D03"));
    fs::create_directories(dir / "oview");
    g.ChartPath = (dir / "oview").string();
    g.DialogDir = "/start";
    g.CreateView = true;
    g.CurrentDir = fs::current_path().string();
    window.SetEndProgram([this](int) { ended = true; });
  }
  void Choose(const std::string& path) {
    dialogs.answer = {true, path, fs::path(path).filename().string()};
  }

  TempDir dir;
  ov::Generator g;
  ov::TiledVariant variant{&FakeTiles::Read};
  ScriptedDialogs dialogs;
  ov::OverviewWindow window{g, variant, {"*.Hdr", "Hdr", "Corvane Header Files(*.Hdr)|.Hdr"},
                            dialogs};
  bool ended = false;
};

TEST_F(Window, OpenChoosesTheChartNamesTheOverviewAndRuns) {
  Choose((dir / "charthdr/ABCDEFGH.HDR").string());
  window.Open();

  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].title, "BSB Chart Files");
  EXPECT_EQ(dialogs.requests[0].initDir, "/start");
  EXPECT_EQ(dialogs.requests[0].fileName, "*.Hdr");
  EXPECT_EQ(dialogs.requests[0].filter, "Corvane Header Files(*.Hdr)|.Hdr");
  EXPECT_EQ(g.OutputFile, (dir / "oview/ABCDEFGH.rle").string());
  EXPECT_EQ(window.JobLabel().toStdString(),
            (dir / "charthdr/ABCDEFGH.HDR").string() + ", " + g.OutputFile);
  EXPECT_EQ(FakeTiles::delivered, 12);
  EXPECT_TRUE(fs::exists(dir / "oview/ABCDEFGH.rle"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].title, QCoreApplication::applicationName());

  // The next Open starts where the chart was chosen.
  dialogs.answer = {};
  window.Open();
  EXPECT_EQ(dialogs.requests[1].initDir.toStdString(), fs::canonical(dir / "charthdr").string());
}

TEST_F(Window, CancelChangesNothingButTheLabel) {
  g.ChartFile = "old.hdr";
  g.OutputFile = "old.rle";
  window.Open();
  EXPECT_EQ(g.ChartFile, "old.hdr");
  EXPECT_EQ(g.OutputFile, "old.rle");
  EXPECT_EQ(g.DialogDir, "/start");
  EXPECT_EQ(window.JobLabel(), "old.hdr, old.rle");
  EXPECT_TRUE(FakeTiles::asked.empty());
}

TEST_F(Window, ShortFileTitlesGiveTheirOwnOutputNames) {
  // Exactly four characters: the output is ChartPath/.rle, and the run starts.
  fs::copy_file(dir / "charthdr/ABCDEFGH.HDR", dir / "charthdr/.HDR");
  Choose((dir / "charthdr/.HDR").string());
  window.Open();
  EXPECT_EQ(g.OutputFile, (dir / "oview/.rle").string());
  EXPECT_EQ(FakeTiles::delivered, 12);

  // Fewer: the chart is taken, the output keeps its old name, and nothing runs.
  FakeTiles::Reset(AllTiles("ABCDEFGH", "D03"));
  fs::copy_file(dir / "charthdr/ABCDEFGH.HDR", dir / "charthdr/A.H");
  Choose((dir / "charthdr/A.H").string());
  window.Open();
  EXPECT_EQ(g.ChartFile, (dir / "charthdr/A.H").string());
  EXPECT_EQ(g.OutputFile, (dir / "oview/.rle").string());
  EXPECT_TRUE(FakeTiles::asked.empty());
}

TEST_F(Window, StartAndOpenWaitWhileARunIsInProgressAndStopEndsIt) {
  Choose((dir / "charthdr/ABCDEFGH.HDR").string());
  int yields = 0;
  window.SetYieldHook([&] {
    ++yields;
    EXPECT_FALSE(window.StartButton().isEnabled());
    EXPECT_FALSE(window.OpenAction().isEnabled());
    EXPECT_TRUE(window.ProgressPanel().isVisibleTo(&window));
    window.Start();  // refused: no second run inside the first
    if (yields == 3) window.StopButton().click();
  });
  window.Open();
  EXPECT_EQ(yields, 3);
  EXPECT_EQ(FakeTiles::asked.size(), 3u);
  EXPECT_TRUE(window.StartButton().isEnabled());
  EXPECT_FALSE(window.ProgressPanel().isVisibleTo(&window));
  EXPECT_EQ(g.Running, 0);
}

TEST_F(Window, StartRunsTheChosenChartAgain) {
  Choose((dir / "charthdr/ABCDEFGH.HDR").string());
  window.Open();
  EXPECT_EQ(g.ChartFile.substr(0, 9), "ABCDEFGH.");  // the run left a tile name there
  FakeTiles::Reset(AllTiles("ABCDEFGH", "D03"));
  window.Start();
  EXPECT_EQ(FakeTiles::delivered, 12);
  EXPECT_EQ(FakeTiles::asked.front(), "ABCDEFGH.A01");
  EXPECT_EQ(dialogs.messages.back().text.toStdString(),
            "'All Chart View' of " + (dir / "charthdr/ABCDEFGH.HDR").string() + " created");
}

TEST_F(Window, ExitDuringARunEndsWithoutSaving) {
  Choose((dir / "charthdr/ABCDEFGH.HDR").string());
  window.SetYieldHook([&] {
    if (!ended) window.Exit();
    g.Running = 0;  // the replaced end returns; stop the run as the real one never returns
  });
  window.Open();
  EXPECT_TRUE(ended);
}

// An empty or relative ChartPath is taken from the directory the program started in,
// not from the tiles' directory where the last run left the process.
TEST_F(Window, AnEmptyOrRelativeChartPathIsTakenFromTheStartDirectory) {
  const struct {
    const char* chartPath;
    std::string output;
  } cases[] = {{"", (dir / "ABCDEFGH.rle").string()},
               {"oview", (dir / "oview/ABCDEFGH.rle").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chartPath);
    g.StartDir = dir.path().string();
    g.ChartPath = c.chartPath;
    Choose((dir / "charthdr/ABCDEFGH.HDR").string());
    FakeTiles::Reset(AllTiles("ABCDEFGH", "D03"));
    window.Open();
    EXPECT_EQ(g.OutputFile, c.output);
    EXPECT_TRUE(fs::exists(c.output));
    // A second Open after the run moved into the tiles' directory gives the same name.
    window.Open();
    EXPECT_EQ(g.OutputFile, c.output);
  }
}

TEST(OpenDialog, FiltersReadOnceAndTypedNamesFindTheirFile) {
  EXPECT_EQ(forms::NameFilters("Corvane Header Files(*.Hdr)|.Hdr"),
            QStringList{"Corvane Header Files (*.Hdr *.hdr *.HDR)"});
  EXPECT_EQ(forms::NameFilters("BSB Chart Files(*.kap, *.nos)|*.kap;*.nos"),
            QStringList{"BSB Chart Files (*.kap *.KAP *.nos *.NOS)"});

  TempDir dir;
  Touch(dir / "SAMPLE01.HDR");
  Touch(dir / "Other.hdr");
  Touch(dir / "plain");
  const std::string d = dir.path().string() + "/";
  const struct {
    const char* typed;
    const char* ext;
    const char* found;
  } cases[] = {
      {"SAMPLE01", "Hdr", "SAMPLE01.HDR"},  // the extension in another letter case
      {"sample01", "Hdr", "SAMPLE01.HDR"},  // the name too
      {"SAMPLE01.HDR", "Hdr", "SAMPLE01.HDR"},
      {"other", " Hdr ", "Other.hdr"},
      {"plain", "Hdr", "plain"},            // an existing name is taken as it is
      {"missing", "Hdr", ""},
      {"SAMPLE01.X", "Hdr", ""},            // a name with an extension gets no other
      {"SAMPLE01", " ", ""},                // no default extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string found = forms::ResolveChosenFile(d + c.typed, c.ext);
    EXPECT_EQ(found, *c.found ? d + c.found : "");
  }
}

// The real dialog, answered by typing a name as a user would: in another letter case and
// without its extension it still finds the header.
TEST(OpenDialog, ATypedNameWithoutItsExtensionOpensTheHeader) {
  TempDir dir;
  Touch(dir / "SAMPLE01.HDR");
  forms::OpenRequest request;
  request.title = "BSB Chart Files";
  request.initDir = QString::fromStdString(dir.path().string());
  request.fileName = "*.Hdr";
  request.defaultExt = "Hdr";
  request.filter = "Corvane Header Files(*.Hdr)|.Hdr";
  std::vector<std::string> typed = {"nothere", "sample01"};
  QStringList warnings;
  int ticks = 0;
  std::function<void()> answer = [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (++ticks > 100) {  // a dialog that takes no answer: given up, and the test fails
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {  // "File not found": noted, closed
      warnings << box->text();
      box->accept();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !typed.empty()) {
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(typed.front()));
      typed.erase(typed.begin());
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
    if (!typed.empty() || warnings.isEmpty()) QTimer::singleShot(50, answer);
  };
  QTimer::singleShot(50, answer);
  forms::QtDialogs dialogs;
  const forms::OpenResult result = dialogs.Open(nullptr, request);
  ASSERT_TRUE(result.accepted);
  EXPECT_EQ(result.path, (dir / "SAMPLE01.HDR").string());
  EXPECT_EQ(result.fileTitle, "SAMPLE01.HDR");
  ASSERT_EQ(warnings.size(), 1);  // the name that is not there was refused first
  EXPECT_TRUE(warnings[0].contains("File not found"));
}

// ovbsb32's window: its commands in a tool panel, the overview centred in its panel.
TEST(BsbWindow, TheToolPanelDesignCentresTheOverview) {
  TempDir dir;
  std::ofstream(dir / "chart.kap", std::ios::binary) << "BSB/NA=X,RA=9112,11468\r\n\x1A";
  ov::Generator g;
  g.FollowProcessDirectory = false;
  g.CurrentDir = dir.path().string();
  g.ChartFile = (dir / "chart.kap").string();
  ScriptedDialogs dialogs;
  ov::BsbVariant variant{[](const char*, std::intptr_t, std::intptr_t, std::int16_t,
                            std::int16_t, std::int16_t w, std::int16_t h, std::int32_t) {
    return gdi::AddBitmap(gdi::NewBitmap(w, h, gdi::Format::Rgb32));
  }};
  ov::OverviewWindow window(g, variant, {" ", " ", "BSB Chart Files(*.kap, *.nos)|*.kap;*.nos"},
                            dialogs, ov::WindowDesign::ToolPanel());
  window.SetEndProgram([](int) {});
  window.ShowCreateCheck();
  EXPECT_TRUE(window.CreateCheck().isVisibleTo(&window));
  EXPECT_FALSE(window.CreateCheck().isChecked());
  EXPECT_FALSE(g.CreateView);
  // The commands sit in the tool panel above the overview's panel.
  EXPECT_NE(window.StartButton().parentWidget(), &window.OverviewPanel());
  EXPECT_EQ(window.OverviewPanel().y(), ov::TwipsToPixels(500));

  window.RunOverview();
  const forms::PictureBox& box = window.OverviewBox();
  EXPECT_EQ(box.width(), 380);
  EXPECT_EQ(box.height(), 478);
  EXPECT_NEAR(box.x(), (window.OverviewPanel().width() - box.width()) / 2.0, 1.0);
  EXPECT_NEAR(box.y(), (window.OverviewPanel().height() - box.height()) / 2.0, 1.0);
  // The whole box shows inside the window.
  const QRect shown = QRect(box.mapTo(&window, QPoint(0, 0)), box.size());
  EXPECT_TRUE(window.rect().contains(shown)) << shown.bottom() << " " << window.height();
  EXPECT_TRUE(dialogs.messages.empty());  // nothing saved, nothing said
  EXPECT_FALSE(fs::exists(dir / "chart.rle"));

  // Ticking the box makes the next run save.
  window.CreateCheck().click();
  EXPECT_TRUE(g.CreateView);
  g.OutputFile = (dir / "chart.rle").string();
  window.Start();
  EXPECT_TRUE(fs::exists(dir / "chart.rle"));
}

// ovdrg's window: File > Open reads the chosen chart's record once; Start runs the same
// chart again from that record, without reading it anew.
TEST(DrgWindow, OpenReadsTheRecordAndStartReusesIt) {
  TempDir dir;
  fs::create_directories(dir / "oview");
  FakeDrg::Reset(5500, 6700);
  ov::Generator g;
  g.FollowProcessDirectory = false;
  g.CurrentDir = g.StartDir = dir.path().string();
  g.ChartPath = (dir / "oview").string();
  g.CreateView = true;
  ScriptedDialogs dialogs;
  ov::DrgVariant variant(ov::DrgBuild::Drg, &FakeDrg::Read, &FakeDrg::Info);
  ov::OverviewWindow window(g, variant, {"*.tif", "tif", "TIF files(*.TIF)|.TIF"}, dialogs);
  window.SetEndProgram([](int) {});
  const std::string chart = (dir / "O37122A1.TIF").string();
  dialogs.answer = {true, chart, "O37122A1.TIF"};
  window.Open();

  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].fileName, "*.tif");
  EXPECT_EQ(dialogs.requests[0].defaultExt, "tif");
  EXPECT_EQ(FakeDrg::infoCalls, 1);
  EXPECT_EQ(g.OutputFile, (dir / "oview/O37122A1.rle").string());
  EXPECT_EQ(FakeDrg::asked.size(), 29u);
  EXPECT_EQ(window.OverviewBox().width(), 640);
  EXPECT_TRUE(fs::exists(dir / "oview/O37122A1.rle"));

  FakeDrg::record.Width = 100;  // what a new read would give
  window.Start();
  EXPECT_EQ(FakeDrg::infoCalls, 1);
  EXPECT_EQ(FakeDrg::asked.size(), 58u);
  EXPECT_EQ(window.OverviewBox().width(), 640);

  // A chart nearly as high as wide: the box (582 pixels) is taller than the designed
  // panel, which grows with the window to show all of it.
  FakeDrg::Reset(6500, 6400);
  window.Open();
  const forms::PictureBox& box = window.OverviewBox();
  EXPECT_EQ(box.height(), 582);
  const int top = box.mapTo(&window, QPoint(0, 0)).y();
  EXPECT_LE(box.y() + box.height(), window.OverviewPanel().height());
  EXPECT_LE(top + box.height(), window.height());
  EXPECT_LT(window.height(), 720);
}

TEST_F(Window, ThePanelStaysCentredOnTheWindow) {
  window.resize(900, 600);
  window.show();
  QCoreApplication::processEvents();
  const int panelWidth = 648;
  EXPECT_NEAR(window.centralWidget()->findChild<forms::Panel3D*>()->x(),
              (window.frameGeometry().width() - panelWidth) / 2.0, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("ovtile32");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
