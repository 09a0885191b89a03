// SPDX-License-Identifier: MIT
// ovtile32: the overview of a tiled chart, by hand or from a command line
// CHART.HDR,OUTPUT.RLE.
#include "overview_window.h"
#include "tiled.h"

int main(int argc, char** argv) {
  ov::TiledVariant variant;
  return ov::RunGeneratorProgram(argc, argv, "ovtile32", ov::Program::Tile32, variant,
                                 {"*.Hdr", "Hdr", "Corvane Header Files(*.Hdr)|.Hdr"},
                                 ov::WindowDesign::Standard());
}
