// SPDX-License-Identifier: MIT
// ovbsb32: the overview of a BSB chart (.kap, .nos), by hand, from a command line
// CHART.KAP,OUTPUT.RLE, or for one chart (CHART.KAP) that is saved only when asked.
#include "bsb_variant.h"
#include "overview_window.h"

int main(int argc, char** argv) {
  ov::BsbVariant variant;
  return ov::RunGeneratorProgram(argc, argv, "ovbsb32", ov::Program::Bsb32, variant,
                                 {" ", " ", "BSB Chart Files(*.kap, *.nos)|*.kap;*.nos"},
                                 ov::WindowDesign::ToolPanel());
}
