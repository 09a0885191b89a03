// SPDX-License-Identifier: MIT
// DRG charts: one georeferenced .tif file, which the programs never open themselves. The
// reader library libzarn321.so tells the chart's size and title in its DRG information
// record (ReadDRGInfo) and delivers the raster as strips 240 rows high (ReadTIF), one
// call a strip; each strip is shrunk into one band of the overview.
//
// Two builds share this variant: ovdrg reads each strip as wide as the chart and shows
// the chart 640 pixels wide whatever its width; ovdrg32 reads strips as wide as the view
// and shows the chart at one scale in both directions.
#pragma once

#include <cstdint>
#include <string>

#include "drg_record.h"
#include "generator.h"

namespace ov {

enum class DrgBuild {
  Drg,    // ovdrg: strips as wide as the chart, box 640 wide
  Drg32,  // ovdrg32: strips as wide as the view, box at the view's scale
};

// The reader exports' signatures.
using ReadTifFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t);
using ReadDrgInfoFn = std::int32_t (*)(ZarnDrgRecord*, const char*, std::intptr_t, std::intptr_t);

class DrgVariant : public Variant {
 public:
  static constexpr int kStripHeight = 240;

  // `reader` and `info` replace the library's ReadTIF and ReadDRGInfo (tests); by
  // default the exports are bound by name at their first call.
  explicit DrgVariant(DrgBuild build, ReadTifFn reader = nullptr, ReadDrgInfoFn info = nullptr)
      : build_(build), reader_(reader), info_(info) {}

  // Reads the chart's DRG information into the record, replacing all of it. When the
  // export cannot be called the record stays as it was and the answer is false.
  bool ChartChosen(Generator& g, RunHost& host) override;
  // Sizes and title from the record.
  bool LoadChartHeader(Generator& g, RunHost& host) override;
  std::string ReaderProblem() override;
  std::vector<std::string> SourceFiles(const Generator& g) const override {
    return {g.Resolve(g.ChartFile)};
  }
  // The strip: StripWidth x 240, one to a row.
  int WindowWidth() const override { return stripWidth_; }
  int WindowHeight() const override { return kStripHeight; }
  CellLayout Cells(const Generator& g) const override;
  BoxSize OverviewBox(const Generator& g, const CellLayout& cells, int boxWidth,
                      int boxHeight) const override;
  int ColumnLimit(const Generator& g) const override { return 0; }
  WindowRead ReadWindow(Generator& g, RunHost& host, int x, int y) override;

  // The program's copy of the record: all zero until the first read.
  const drg::DrgInfo& Info() const { return record_; }
  DrgBuild Build() const { return build_; }
  // What the last read answered: 0, or the library's code for why the file could not be
  // read as a TIFF.
  std::int32_t LastReadResult() const { return lastResult_; }

 private:
  DrgBuild build_;
  ReadTifFn reader_;
  ReadDrgInfoFn info_;
  drg::DrgInfo record_;
  std::int32_t lastResult_ = 0;
  int stripWidth_ = 0;
};

// Bind the exports from libzarn321.so at their first use; null when they cannot be
// found, with `error` saying why.
ReadTifFn BindReadTif(std::string* error = nullptr);
ReadDrgInfoFn BindReadDrgInfo(std::string* error = nullptr);

// The view the header step derives from a record's size, or why it cannot: the sizes of
// the 16-bit view and whether they fit.
struct DrgView {
  std::int32_t ChartWidth = 0, ChartHeight = 0;
  std::int16_t ViewWidth = 0, ViewHeight = 0;
  bool ok = true;
};
DrgView ComputeDrgView(std::int32_t width, std::int32_t height, DrgView previous);

}  // namespace ov
