// SPDX-License-Identifier: MIT
// The generator frame shared by the overview programs: the run's state, the narrow
// interface through which a run talks to its window, and the chart variants' hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
  // Ends the program at once; no close handling runs.
  virtual void EndProgram() = 0;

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

  // The chart chosen last (its path and the directory it was chosen from): a Start
  // without a new choice runs it again, whatever ChartFile names by then.
  std::string ChosenChart;
  std::string ChosenDir;

  // Changes CurrentDir (and the process's, when followed). A relative path is taken
  // from CurrentDir. False, with `error` set, when it is not a directory.
  bool ChangeDirectory(const std::string& path, std::string* error = nullptr);
  // A path as the process would open it: relative ones from CurrentDir.
  std::string Resolve(const std::string& path) const;
  // Remembers the current ChartFile and directory as the chosen chart.
  void RememberChoice();
};

// How a variant reads one source window.
struct WindowRead {
  std::int32_t handle = 0;  // the reader's result: > 0 a bitmap the run now owns
  bool endRun = false;      // the variant ended the run (it has told the user why)
};

// A chart kind: its header step and its window loop's hooks.
class Variant {
 public:
  virtual ~Variant() = default;
  // Sets ChartWidth, ChartHeight, ViewWidth, ViewHeight, ViewTitle and the caption, or
  // fails (as a rule after telling the user).
  virtual bool LoadChartHeader(Generator& g, RunHost& host) = 0;
  virtual int WindowWidth() const = 0;
  virtual int WindowHeight() const = 0;
  // Called at the start of each row of windows.
  virtual void BeginRow(Generator& g, int y) {}
  virtual WindowRead ReadWindow(Generator& g, RunHost& host, int x, int y) = 0;
};

// How a run ended.
enum class RunOutcome {
  HeaderFailed,  // the header step failed; nothing was drawn
  Saved,         // the overview was saved to OutputFile
  SaveFailed,    // the save failed (the user was told)
  NotSaved,      // CreateView was clear
};

// The run: header step, every window read and shrunk into its cell, the overview saved.
RunOutcome GenerateOverview(Generator& g, RunHost& host, Variant& variant);

// Twips to whole pixels, 15 twips to a pixel, rounded to the nearest.
int TwipsToPixels(double twips);

// The run's cell layout, worked out from the view (16-bit rules; 0 where a step fails).
struct CellLayout {
  std::int16_t ViewColumns = 0;
  std::int16_t ViewRows = 0;
  std::int16_t CellWidth = 0;
  std::int16_t CellHeight = 0;
};
CellLayout ComputeCellLayout(const Generator& g, int windowWidth, int windowHeight);

// "'All Chart View' of " ... " created"
std::string CreatedMessage(const std::string& chart);

}  // namespace ov
