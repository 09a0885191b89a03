// SPDX-License-Identifier: MIT
// ovdrg and ovdrg32: the overview of a DRG chart (a georeferenced .tif), by hand or from
// a command line CHART.TIF,OUTPUT.RLE. ovdrg shows the chart's whole width 640 pixels
// wide and takes a chart alone on its command line as one to look at, saved only when
// asked; ovdrg32 shows the chart at one scale and saves every run.
#include "drg_variant.h"
#include "overview_window.h"

int main(int argc, char** argv) {
  constexpr ov::DrgBuild build = ov::DrgBuild::OV_DRG_BUILD;
  constexpr bool wide = build == ov::DrgBuild::Drg;
  ov::DrgVariant variant(build);
  ov::WindowDesign design = ov::WindowDesign::Standard();
  design.centreOnResize = false;
  return ov::RunGeneratorProgram(argc, argv, wide ? "ovdrg" : "ovdrg32",
                                 wide ? ov::Program::Drg : ov::Program::Drg32, variant,
                                 {"*.tif", "tif", "TIF files(*.TIF)|.TIF"}, design);
}
