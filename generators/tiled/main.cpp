// SPDX-License-Identifier: MIT
// ovtile32: the overview of a tiled chart, by hand or from a command line
// CHART.HDR,OUTPUT.RLE.
#include <QApplication>

#include "overview_window.h"
#include "startup.h"
#include "tiled.h"

int main(int argc, char** argv) {
  // The command line as the caller typed it, before Qt takes its own options out.
  const std::string cmd = ov::JoinCommandLine(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("ovtile32");

  ov::Generator g;
  ov::PrepareProcess(g, ov::Program::Tile32);

  ov::TiledVariant variant;
  forms::QtDialogs dialogs;
  ov::OverviewWindow window(
      g, variant, {"*.Hdr", "Hdr", "Corvane Header Files(*.Hdr)|.Hdr"}, dialogs);
  window.show();
  window.raise();

  const ov::CommandLineStart start = ov::TakeCommandLine(g, ov::Program::Tile32, cmd);
  if (start.run) {
    window.SetJobLabel(start.label);
    window.RunOverview();
  }
  return QApplication::exec();
}
