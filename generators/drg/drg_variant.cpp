// SPDX-License-Identifier: MIT
#include "drg_variant.h"

#include <sys/stat.h>

#include <cerrno>

#include "system.h"
#include "text.h"

namespace ov {

ReadTifFn BindReadTif(std::string* error) {
  return reinterpret_cast<ReadTifFn>(BindReaderExport("libzarn321.so", "ReadTIF", error));
}

ReadDrgInfoFn BindReadDrgInfo(std::string* error) {
  return reinterpret_cast<ReadDrgInfoFn>(BindReaderExport("libzarn321.so", "ReadDRGInfo", error));
}

// Example: a width of 40000 does not fit, so ViewWidth keeps its incoming value, ChartWidth copies
// that value, and ok ends false even if ComputeView succeeds.
DrgView ComputeDrgView(std::int32_t width, std::int32_t height, DrgView v) {
  v.ok = true;
  // Each size narrowed to 16 bits; one that does not fit leaves its side as it was.
  if (height >= -32768 && height <= 32767) v.ViewHeight = static_cast<std::int16_t>(height);
  else v.ok = false;
  if (width >= -32768 && width <= 32767) v.ViewWidth = static_cast<std::int16_t>(width);
  else v.ok = false;
  // The chart sides take the narrowed sizes first, so ComputeView derives the view from the
  // chart's own size.
  v.ChartWidth = v.ViewWidth;
  v.ChartHeight = v.ViewHeight;
  const ViewSize view = ComputeView(v.ChartWidth, v.ChartHeight, {v.ViewWidth, v.ViewHeight});
  v.ViewWidth = view.ViewWidth;
  v.ViewHeight = view.ViewHeight;
  v.ok = v.ok && view.ok;
  return v;
}

// Uses the injected info_ reader or binds ReadDRGInfo, fills record_ and lastResult_ through the
// overview box's handles, and returns false only when no reader can be had; a chart the library
// cannot read still returns true, and LoadChartHeader reports it from record_.Status.
bool DrgVariant::ChartChosen(Generator& g, RunHost& host) {
  ReadDrgInfoFn read = info_ ? info_ : BindReadDrgInfo();
  if (!read) return false;  // the record stays as it was
  ZarnDrgRecord exchanged{};
  // An empty ChartFile is passed on unresolved, and UnreadableReason later reports an empty path
  // as ENOENT.
  const std::string path = g.ChartFile.empty() ? g.ChartFile : g.Resolve(g.ChartFile);
  forms::PersistentImage& box = host.Overview();
  lastResult_ = read(&exchanged, path.c_str(), box.hDC(), box.hWnd());
  record_ = drg::FromExchanged(exchanged);
  return true;
}

// Empty when both exports are injected or bind; otherwise the text for the first that fails, with
// ReadTIF checked before ReadDRGInfo.
std::string DrgVariant::ReaderProblem() {
  std::string error;
  if (!reader_ && !BindReadTif(&error)) return ReaderProblemText("libzarn321.so", error);
  if (!info_ && !BindReadDrgInfo(&error)) return ReaderProblemText("libzarn321.so", error);
  return {};
}

namespace {

// Why the library could not read the chart, in the system's words where it could not
// open it.
std::string UnreadableReason(const std::string& path, std::int32_t code) {
  // The checks run in order: empty path, failed stat (errno), directory, then the library's code.
  // ZR_EFORMAT or any non-negative code reads as "not a TIFF file". A negative code takes the
  // library's own text, or "error -3" for code -3 when ZarnStrError cannot be bound.
  struct stat st {};
  if (path.empty()) return platform::ErrorText(ENOENT);
  if (::stat(path.c_str(), &st) != 0) return platform::ErrorText(errno);
  if (S_ISDIR(st.st_mode)) return platform::ErrorText(EISDIR);
  if (code == ZR_EFORMAT || code >= 0) return "not a TIFF file";
  using StrError = const char* (*)(std::int32_t);
  const auto text = reinterpret_cast<StrError>(BindReaderExport("libzarn321.so", "ZarnStrError"));
  return text ? text(code) : "error " + std::to_string(code);
}

}  // namespace

// Clears the overview before any check, so a refused chart leaves an empty box.
bool DrgVariant::LoadChartHeader(Generator& g, RunHost& host) {
  host.Overview().Cls();

  // A chart the library could not read at all would draw nothing: said, and not run.
  if (record_.Status == -1) {
    const std::string path = g.ChartFile.empty() ? g.ChartFile : g.Resolve(g.ChartFile);
    g.Failure = g.ChartFile + " cannot be read as a DRG chart: " + UnreadableReason(path, lastResult_);
    host.ShowMessage(g.Failure, MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
  }

  const DrgView view = ComputeDrgView(record_.Width, record_.Height,
                                      {g.ChartWidth, g.ChartHeight, g.ViewWidth, g.ViewHeight});
  g.ViewWidth = view.ViewWidth;
  g.ViewHeight = view.ViewHeight;
  g.ChartWidth = view.ChartWidth;
  g.ChartHeight = view.ChartHeight;
  // ovdrg reads strips as wide as the chart, ovdrg32 as wide as the scaled view.
  stripWidth_ = build_ == DrgBuild::Drg ? g.ChartWidth : g.ViewWidth;

  // All 20 characters of the description, padding and all.
  g.ViewTitle = "ZARN chart view of " + drg::FieldText(record_.Desc);
  host.SetCaption(g.ViewTitle);

  // The sizes and caption are already stored in g when a too-large chart is refused.
  if (!view.ok) {
    g.Failure = g.ChartFile + ": a chart of " + std::to_string(record_.Width) + " x " +
                std::to_string(record_.Height) +
                " pixels is too large for the overview (a chart wider than high may be up to "
                "32639 pixels wide, any other up to 24479 pixels high)";
    host.ShowMessage(g.Failure, MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
  }
  return true;
}

// Rows come from 480-pixel bands of the view height; a quotient Quotient16 cannot give counts as
// 0. Example: ViewHeight 960 gives ViewRows 2, CellHeight kStripHeight / 2 and CellWidth ViewWidth
// / 2.
CellLayout DrgVariant::Cells(const Generator& g) const {
  CellLayout c;
  c.ViewRows = platform::Quotient16(g.ViewHeight, 480).value_or(0);
  c.CellHeight = platform::Quotient16(kStripHeight, c.ViewRows).value_or(0);
  c.CellWidth = platform::Quotient16(g.ViewWidth, c.ViewRows).value_or(0);
  return c;
}

BoxSize DrgVariant::OverviewBox(const Generator& g, const CellLayout& cells, int boxWidth,
                                int boxHeight) const {
  // With no rows the box keeps the size it was given.
  if (cells.ViewRows == 0) return {static_cast<double>(boxWidth), static_cast<double>(boxHeight)};
  const double rows = cells.ViewRows;
  // Example: two rows and ChartHeight 4800 give a box 2400 high; ovdrg's box is always 640 wide.
  const double width = build_ == DrgBuild::Drg ? 640.0 : g.ChartWidth / rows;
  return {width, g.ChartHeight / rows};
}

// Reads one strip, kStripHeight high and stripWidth_ wide, starting at chart row y, into the work
// image, which may be the overview box itself.
WindowRead DrgVariant::ReadWindow(Generator& g, RunHost& host, int x, int y) {
  ReadTifFn read = reader_ ? reader_ : BindReadTif();
  if (!read) return {};
  const std::string path = g.Resolve(g.ChartFile);
  forms::PersistentImage& work = host.Work();
  const std::int32_t result =
      read(path.c_str(), work.hDC(), work.hWnd(), 0, 0, 0, y, stripWidth_, kStripHeight, 1);
  // A strip that was not delivered is skipped; the band stays as it was.
  if (result <= 0) host.WindowSkipped(path, result);
  // The reader's result is returned as it came, whether or not the strip was skipped.
  return {result, false};
}

}  // namespace ov
