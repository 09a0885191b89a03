// SPDX-License-Identifier: MIT
// The overview run. It reads the chart window by window through the reader library,
// shrinks each window into its cell of the overview picture, shows progress, and saves
// the picture at the end.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "generator.h"
#include "startup.h"
#include "system.h"
#include "text.h"

namespace ov {

bool Generator::ChangeDirectory(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = platform::ErrorText(ENOENT);
    return false;
  }
  std::string target = platform::ResolveCaseInsensitive(Resolve(path));
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = platform::ErrorText(target.empty() ? ENOENT : ENOTDIR);
    return false;
  }
  if (FollowProcessDirectory && !platform::ChangeDirectory(target, error)) return false;
  if (FollowProcessDirectory) {
    CurrentDir = platform::CurrentDirectory();
  } else {
    // Where the kernel would take the process: links and ".." resolved.
    char* real = ::realpath(target.c_str(), nullptr);
    CurrentDir = real ? real : target;
    std::free(real);
  }
  return true;
}

std::string Generator::Resolve(const std::string& path) const {
  return platform::JoinPath(CurrentDir, path);
}

std::string Generator::FromStart(const std::string& path) const {
  return platform::JoinPath(StartDir.empty() ? platform::SystemDirectory() : StartDir, path);
}

void Generator::RememberChoice() {
  ChosenChart = ChartFile.empty() ? ChartFile : Resolve(ChartFile);
  ChosenDir = CurrentDir;
}

void* BindReaderExport(const std::string& library, const std::string& name, std::string* error) {
  return platform::BindExportOnce(library, name, error);
}

std::string ReaderProblemText(const std::string& library, const std::string& error) {
  return "The reader library " + library + " cannot be used: " + error;
}

void ReportNotFound(Generator& g, RunHost& host, const std::string& description,
                    const std::string& name) {
  g.Failure = description + ". " + name + " not found or Drive not ready";
  host.ShowMessage(g.Failure, MessageButtons::OkCancel, MessageIcon::Exclamation);
}

std::string CreatedMessage(const std::string& chart) {
  return "'All Chart View' of " + chart + " created";
}

CellLayout ComputeCellLayout(const Generator& g, int windowWidth, int windowHeight) {
  CellLayout c;
  c.ViewColumns = platform::Quotient16(g.ViewWidth, 640).value_or(0);
  c.ViewRows = platform::Quotient16(g.ViewHeight, 480).value_or(0);
  c.CellWidth = platform::Quotient16(windowWidth, c.ViewColumns).value_or(0);
  c.CellHeight = platform::Quotient16(windowHeight, c.ViewRows).value_or(0);
  return c;
}

BoxSize ChartBoxSize(const Generator& g, const CellLayout& cells, int boxWidth, int boxHeight) {
  const float width = cells.ViewColumns ? static_cast<float>(g.ChartWidth) / cells.ViewColumns
                                        : static_cast<float>(boxWidth);
  const float height = cells.ViewRows ? static_cast<float>(g.ChartHeight) / cells.ViewRows
                                      : static_cast<float>(boxHeight);
  return {width, height};
}

ViewSize ComputeView(std::int32_t chartWidth, std::int32_t chartHeight, ViewSize v) {
  v.ok = true;
  auto take = [&](std::int16_t& target, std::optional<std::int16_t> value) {
    if (value) target = *value;
    else v.ok = false;
  };
  auto times = [](std::optional<std::int16_t> count, int window) -> std::optional<std::int16_t> {
    if (!count) return std::nullopt;
    return platform::Mul16(*count, window);
  };
  if (chartWidth > chartHeight) {
    const auto rest = platform::Sub16(chartWidth, chartWidth % 640);
    if (rest) take(v.ViewWidth, platform::Add16(*rest, 640));
    else v.ok = false;
    take(v.ViewHeight, times(platform::Quotient16(v.ViewWidth, 640), 480));
  } else {
    const auto rest = platform::Sub16(chartHeight, chartHeight % 480);
    if (rest) take(v.ViewHeight, platform::Add16(*rest, 480));
    else v.ok = false;
    take(v.ViewWidth, times(platform::Quotient16(v.ViewHeight, 480), 640));
  }
  return v;
}

constexpr double kTwipsPerPixel = 15.0;

namespace {

// The cell's corner in the overview: the window's index times the cell size, in single
// precision, rounded to 16 bits (a failure leaves 0, as the step is skipped).
int CellOrigin(int index, int cell) {
  return platform::RoundToInt16(static_cast<float>(index) * static_cast<float>(cell)).value_or(0);
}

// Draws one window bitmap into its cell through a memory device context, and deletes
// the bitmap, exactly as a program drawing with the graphics calls would.
void DrawWindow(gdi::Handle memoryDc, gdi::Handle bitmap, RunHost& host, int x, int y,
                int windowWidth, int windowHeight, const CellLayout& cells) {
  const gdi::Handle kept = gdi::SelectObject(memoryDc, bitmap);
  gdi::StretchBlt(host.Overview().hDC(), CellOrigin(x / windowWidth, cells.CellWidth),
                  CellOrigin(y / windowHeight, cells.CellHeight), cells.CellWidth,
                  cells.CellHeight, memoryDc, 0, 0, windowWidth, windowHeight, gdi::SRCCOPY);
  gdi::SelectObject(memoryDc, kept);
  gdi::DeleteObject(bitmap);
}

bool SaveOverview(Generator& g, RunHost& host, const std::string& chartName) {
  forms::PersistentImage& box = host.Overview();
  auto picture = box.Image();
  box.SetPicture(picture);
  std::string error;
  if (picture && gdi::SaveBmp(*picture, g.OutputFile, &error)) {
    host.ShowMessage(CreatedMessage(chartName), MessageButtons::Ok, MessageIcon::None);
    return true;
  }
  g.Failure = "the overview could not be saved to " + g.OutputFile + ": " + error;
  host.ShowMessage("'All Chart View' of " + chartName + " could not be saved to " +
                       g.OutputFile + ": " + error,
                   MessageButtons::Ok, MessageIcon::Exclamation);
  return false;
}

// The batch end: a command line ending in "rle" ends the program once its run is over,
// telling the calling program by the exit status whether the run did its work.
RunResult Finish(const Generator& g, RunHost& host, RunResult result) {
  if (EndsWithNoCase(g.CommandLine, "rle")) host.EndProgram(result.ok() ? 0 : 1);
  return result;
}

// The progress after the window at (x, y). The view's rule is the top edge of the
// window's row against the view's height, so a run that ends at the view stops below
// 100 %. Where the loops go on past the view to reach the chart's last row, that rule
// would pass 100 % rows before the end: the share of the loops' windows done is shown
// instead, and 100 % only after the last one.
float Progress(const Generator& g, int x, int y, int xStep, int yStep, int xLimit, int yLimit) {
  if (yLimit <= g.ViewHeight) return g.ViewHeight ? static_cast<float>(y) / g.ViewHeight * 100.0f : 0.0f;
  const long columns = xLimit / xStep + 1, rows = yLimit / yStep + 1;
  const long done = (y / yStep) * columns + x / xStep + 1;
  if (done >= columns * rows) return 100.0f;
  return std::min(99.0f, static_cast<float>(done) / static_cast<float>(columns * rows) * 100.0f);
}

}  // namespace

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

RunResult GenerateOverview(Generator& g, RunHost& host, Variant& variant) {
  // The chart the user chose, for the messages: ChartFile names tiles once the loop runs.
  const std::string chartName = g.ChartFile;
  g.Failure.clear();
  RunResult result;
  if (!variant.LoadChartHeader(g, host)) {
    if (g.Failure.empty()) g.Failure = "the chart's header could not be read";
    return Finish(g, host, result);
  }
  // A run that cannot call its reader would draw nothing and save a white picture over
  // a good overview: it is told once and ends here.
  if (const std::string problem = variant.ReaderProblem(); !problem.empty()) {
    g.Failure = problem;
    host.ShowMessage(problem, MessageButtons::Ok, MessageIcon::Exclamation);
    result.outcome = RunOutcome::NoReader;
    return Finish(g, host, result);
  }

  g.Running = -1;
  host.SetBusyPointer(true);

  // The loops step by the source window; a variant whose window has no width (a chart
  // of no size) still makes one pass.
  const int ww = std::max(variant.WindowWidth(), 1), wh = std::max(variant.WindowHeight(), 1);
  const CellLayout cells = variant.Cells(g);

  // The box is sized as the variant says, as a rule to the whole chart at the view's
  // scale. Each run starts from a blank picture: an earlier overview never shows
  // through cells this run leaves empty.
  forms::PersistentImage& box = host.Overview();
  box.SetPicture(forms::PalettePicture());
  const BoxSize size = variant.OverviewBox(g, cells, box.Width(), box.Height());
  host.SetOverviewSize(size.width * kTwipsPerPixel, size.height * kTwipsPerPixel);
  box.Cls();

  const double pictureWidth = box.Width();
  host.SetProgress(0);
  host.SetProgressGeometry((pictureWidth - 0.8 * pictureWidth) / 2, 0.8 * pictureWidth);
  host.SetProgressVisible(true);
  if (variant.ReadsIntoWorkBox()) host.Work().SetPicture(box.Picture());

  const gdi::Handle memoryDc = gdi::CreateCompatibleDC(box.hDC());

  // The loops cover the view and, where the chart reaches beyond the view (a chart wider
  // than high whose last rows lie below it), every window that holds a row or column of
  // the chart as well.
  const int yLimit = std::max<int>(g.ViewHeight, g.ChartHeight - 1);
  const int xLimit = variant.ColumnLimit(g);
  bool stopped = false;
  for (int y = 0; y <= yLimit && !stopped; y += wh) {
    variant.BeginRow(g, y);
    for (int x = 0; x <= xLimit; x += ww) {
      host.Yield();
      const WindowRead read = variant.ReadWindow(g, host, x, y);
      if (read.endRun) {
        result.readFailed = true;
        stopped = true;
        break;
      }
      if (read.handle > 0) {
        DrawWindow(memoryDc, read.handle, host, x, y, ww, wh, cells);
        const float percent = Progress(g, x, y, ww, wh, xLimit, yLimit);
        host.SetProgress(percent);
        host.SetCaption(g.ViewTitle + " (" + platform::FormatNumber(percent, "###") + " %)");
      }
      if (g.Running != -1) {
        stopped = true;
        break;
      }
    }
    if (!stopped) host.RefreshOverview();
  }

  g.Running = 0;
  gdi::DeleteDC(memoryDc);
  host.SetProgressVisible(false);
  result.outcome = RunOutcome::NotSaved;
  if (g.CreateView && (g.SaveAfterReadError || !result.readFailed))
    result.outcome = SaveOverview(g, host, chartName) ? RunOutcome::Saved : RunOutcome::SaveFailed;
  host.RefreshOverview();
  host.SetBusyPointer(false);
  return Finish(g, host, result);
}

}  // namespace ov
