// SPDX-License-Identifier: MIT
// ovbsb32: the overview of a BSB chart (.kap, .nos), by hand, from a command line
// CHART.KAP,OUTPUT.RLE, or for one chart (CHART.KAP) that is saved only when asked.
#include <QApplication>

#include "bsb_variant.h"
#include "overview_window.h"
#include "startup.h"

int main(int argc, char** argv) {
  // The command line as the caller typed it, before Qt takes its own options out.
  const std::string cmd = ov::JoinCommandLine(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("ovbsb32");

  ov::Generator g;
  ov::PrepareProcess(g, ov::Program::Bsb32);

  ov::BsbVariant variant;
  forms::QtDialogs dialogs;
  ov::OverviewWindow window(g, variant,
                            {" ", " ", "BSB Chart Files(*.kap, *.nos)|*.kap;*.nos"}, dialogs,
                            ov::WindowDesign::ToolPanel());
  window.show();
  window.raise();

  const ov::CommandLineStart start = ov::TakeCommandLine(g, ov::Program::Bsb32, cmd);
  if (start.singleChart) window.ShowCreateCheck();
  if (start.run) {
    window.SetJobLabel(start.label);
    window.RunOverview();
  }
  return QApplication::exec();
}
