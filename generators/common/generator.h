// SPDX-License-Identifier: MIT
// The generator frame shared by the overview programs: the run's state, the narrow
// interface through which a run talks to its window, and the chart variants' hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "persistent_image.h"

namespace ov {

enum class MessageIcon { None, Exclamation };
enum class MessageButtons { Ok, OkCancel };

// What a run needs of the window it draws in. The Qt window implements it; the
// headless front-end and the tests implement it without widgets.
class RunHost {
 public:
  virtual ~RunHost() = default;

  virtual void SetCaption(const std::string& text) = 0;
  virtual std::string Caption() const = 0;

  virtual forms::PersistentImage& Overview() = 0;  // picOview
  virtual forms::PersistentImage& Work() = 0;      // picWrk
  // The overview box's outer size, in twips (15 to a pixel); it keeps its position.
  virtual void SetOverviewSize(double widthTwips, double heightTwips) = 0;
  virtual void RefreshOverview() = 0;

  // The progress panel inside the overview box; geometry in its pixels.
  virtual void SetProgressGeometry(double left, double width) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgress(float percent) = 0;

  virtual void SetBusyPointer(bool busy) = 0;
  virtual void ShowMessage(const std::string& text, MessageButtons buttons, MessageIcon icon) = 0;
  // Lets pending window events run (Stop, Exit, the other commands).
  virtual void Yield() = 0;
  // Ends the program at once with the given exit status; no close handling runs.
  virtual void EndProgram(int status) = 0;

  // A window that the reader could not deliver, for front-ends that report such things;
  // `code` is the reader's result. The window itself never reports it.
  virtual void WindowSkipped(const std::string& path, std::int32_t code) {}
};

// The run's process-wide state in the programs (one per chart in the headless front-end).
struct Generator {
  std::string ChartFile;
  std::string OutputFile;
  std::string ViewTitle;
  bool CreateView = false;
  // Whether a run that a failed read ended still saves what it drew (the programs do,
  // and say so; the headless front-end leaves the previous overview in place instead, so
  // that a partial picture is never taken for a finished one).
  bool SaveAfterReadError = true;
  std::int32_t Running = 0;
  std::int32_t ChartWidth = 0;
  std::int32_t ChartHeight = 0;
  std::int16_t ViewWidth = 0;
  std::int16_t ViewHeight = 0;
  std::string DialogDir;
  std::string ProgPath;
  std::string ChartPath;
  std::string KapPath;
  std::string CommandLine;  // the text after the program's name

  // The directory that bare file names are resolved against: the process's current
  // directory in the programs. The headless front-end runs several charts at once and
  // gives each its own, without touching the process's.
  std::string CurrentDir;
  bool FollowProcessDirectory = true;
  // The directory the program was started in: relative paths of the command line and a
  // relative or empty ChartPath are taken from it, wherever a run has moved since.
  std::string StartDir;

  // The chart chosen last (its path and the directory it was chosen from): a Start
  // without a new choice runs it again, whatever ChartFile names by then.
  std::string ChosenChart;
  std::string ChosenDir;

  // Why the last run failed, in a few words, for front-ends that report it (the
  // headless one names every failing chart); empty when it did not fail. Set also when
  // the window was told nothing, as when a size passes the 16-bit range.
  std::string Failure;

  // Changes CurrentDir (and the process's, when followed). A relative path is taken
  // from CurrentDir. False, with `error` set, when it is not a directory.
  bool ChangeDirectory(const std::string& path, std::string* error = nullptr);
  // A path as the process would open it: relative ones from CurrentDir.
  std::string Resolve(const std::string& path) const;
  // A path as the user meant it: relative ones from StartDir (or the process's start
  // directory when none is set).
  std::string FromStart(const std::string& path) const;
  // Remembers the current ChartFile and directory as the chosen chart.
  void RememberChoice();
};

// The run's cell layout, worked out from the view (16-bit rules; 0 where a step fails):
// the view counts 640 x 480 windows whatever the source window is, and a source window
// is shrunk into its share of one of them (640 / ViewColumns for the tiles, 2560 /
// ViewColumns for the 2560 x 1920 windows of a BSB chart).
struct CellLayout {
  std::int16_t ViewColumns = 0;
  std::int16_t ViewRows = 0;
  std::int16_t CellWidth = 0;
  std::int16_t CellHeight = 0;
};
CellLayout ComputeCellLayout(const Generator& g, int windowWidth, int windowHeight);

// The overview box's size during a run, in pixels (not yet rounded).
struct BoxSize {
  double width = 0;
  double height = 0;
};
// The chart at the cells' scale: ChartWidth / ViewColumns x ChartHeight / ViewRows, in
// single precision; a side whose divisor is 0 keeps the box's present size.
BoxSize ChartBoxSize(const Generator& g, const CellLayout& cells, int boxWidth, int boxHeight);

// How a variant reads one source window.
struct WindowRead {
  std::int32_t handle = 0;  // the reader's result: > 0 a bitmap the run now owns
  // The read failed in a way that ends the run (the variant has told the user why);
  // what was drawn so far is still saved when CreateView is set.
  bool endRun = false;
};

// A chart kind: its header step and its window loop's hooks.
class Variant {
 public:
  virtual ~Variant() = default;
  // Sets ChartWidth, ChartHeight, ViewWidth, ViewHeight, ViewTitle and the caption, or
  // fails (as a rule after telling the user).
  virtual bool LoadChartHeader(Generator& g, RunHost& host) = 0;
  // Empty when the reader this kind calls can be called; otherwise why not, naming the
  // library ("libzarn321.so has no export ReadPCX: ..."). Asked once a run, after the
  // header step: a run that cannot read anything draws nothing and saves nothing.
  virtual std::string ReaderProblem() = 0;
  // The size in chart pixels of the source window that one reader call delivers; the
  // loops step by it. The cells of the overview are worked out from it (CellLayout).
  virtual int WindowWidth() const = 0;
  virtual int WindowHeight() const = 0;
  // Whether the reader is handed the hidden work picture box (which then gets the
  // overview's picture before the loops), or the overview box itself.
  virtual bool ReadsIntoWorkBox() const { return true; }
  // The files the chart was found in by the last header step that succeeded (the
  // header and the tiles, or the chart file), for a front-end that rebuilds only
  // overviews older than their chart.
  virtual std::vector<std::string> SourceFiles(const Generator& g) const = 0;
  // A chart has been chosen, by File > Open or by the command line right before the run
  // it starts: what the variant learns of a chart outside its header step, it learns
  // here. False when that could not be done at all; after File > Open no run starts then.
  virtual bool ChartChosen(Generator& g, RunHost& host) { return true; }
  // The run's cells: by default worked out from the view and the source window.
  virtual CellLayout Cells(const Generator& g) const {
    return ComputeCellLayout(g, WindowWidth(), WindowHeight());
  }
  // The overview box's size for the run: by default the chart at the cells' scale.
  virtual BoxSize OverviewBox(const Generator& g, const CellLayout& cells, int boxWidth,
                              int boxHeight) const {
    return ChartBoxSize(g, cells, boxWidth, boxHeight);
  }
  // The column of the last window of each row: by default as far as the view reaches, or
  // the chart where it reaches further. 0 for one window to a row.
  virtual int ColumnLimit(const Generator& g) const {
    return g.ViewWidth > g.ChartWidth - 1 ? g.ViewWidth : g.ChartWidth - 1;
  }
  // Called at the start of each row of windows.
  virtual void BeginRow(Generator& g, int y) {}
  virtual WindowRead ReadWindow(Generator& g, RunHost& host, int x, int y) = 0;
};

// An export of a reader library, bound by name at its first use and kept for the life of
// the process (a failure is kept too: the library is looked for once). Null when the
// library or the export cannot be found, with `error` set to why.
void* BindReaderExport(const std::string& library, const std::string& name,
                       std::string* error = nullptr);
// What a run tells the user when its reader cannot be called.
std::string ReaderProblemText(const std::string& library, const std::string& error);

// How a run ended.
enum class RunOutcome {
  HeaderFailed,   // the header step failed; nothing was drawn
  NoReader,       // the reader could not be called; nothing was drawn or saved
  Saved,          // the overview was saved to OutputFile
  SaveFailed,     // the save failed (the user was told)
  NotSaved,       // CreateView was clear
};

struct RunResult {
  RunOutcome outcome = RunOutcome::HeaderFailed;
  bool readFailed = false;  // a window read ended the run early (the variant said why)
  // Whether a calling program should take the run as done: the overview was built to
  // its end and saved (or not asked for).
  bool ok() const {
    return !readFailed && (outcome == RunOutcome::Saved || outcome == RunOutcome::NotSaved);
  }
};

// The run: header step, every window read and shrunk into its cell, the overview saved.
// A command line ending in "rle" ends the program after the run, with exit status 0
// when the run is ok() and 1 otherwise (a failed header step ends it too).
RunResult GenerateOverview(Generator& g, RunHost& host, Variant& variant);

// Twips to whole pixels, 15 twips to a pixel, rounded to the nearest.
int TwipsToPixels(double twips);


// The view around a chart of the given size: the larger side grown to the next whole
// window (640 across, 480 down; a side that already is a multiple gains a whole
// window), the other side following in the ratio 4:3, all in 16-bit arithmetic.
// Fields a step could not compute keep their previous value and `ok` is false.
struct ViewSize {
  std::int16_t ViewWidth = 0;
  std::int16_t ViewHeight = 0;
  bool ok = true;
};
ViewSize ComputeView(std::int32_t chartWidth, std::int32_t chartHeight, ViewSize previous = {});

// A header step's failure to find its chart: `description` (the system's words) & ". " &
// `name` & " not found or Drive not ready", OK and Cancel, exclamation; kept as g.Failure.
void ReportNotFound(Generator& g, RunHost& host, const std::string& description,
                    const std::string& name);

// "'All Chart View' of " ... " created"
std::string CreatedMessage(const std::string& chart);

}  // namespace ov
