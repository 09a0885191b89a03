// SPDX-License-Identifier: MIT
// Start-up of the generator programs: settings, directories, the reader library and the
// command line.
#pragma once

#include <string>

#include "generator.h"

namespace ov {

// The generator programs: ovtile32, ovbsb32, and the two builds of the DRG program,
// ovdrg (each strip as wide as the chart, shown 640 wide) and ovdrg32 (one scale).
enum class Program { Tile32, Bsb32, Drg, Drg32 };

inline constexpr const char* kIniFile = "Helmark.ini";
inline constexpr const char* kIniSection = "Paths";

// A key of section Paths: "zzz" when the file, section or key is missing, "" for an
// empty value, at most 254 characters.
std::string ReadIniString(const std::string& fileName, const std::string& key);

// The command line as one text: the arguments after the program's name, joined by blanks.
std::string JoinCommandLine(int argc, char** argv);

// Start-up before the window shows: the system directory, the settings, the directories
// and the reader library.
void PrepareProcess(Generator& g, Program program);

// The batch split: ChartFile before the first comma, OutputFile after it. Without a
// comma ChartFile keeps its value and OutputFile is the text less its first character.
void SplitCommandLine(Generator& g, const std::string& cmd);

// The directory a tiled batch run starts in: the command line up to and including
// "charthdr" (any letter case), or its first seven characters when it has none. Changes
// to it when it is a directory; otherwise the directory stays.
void EnterHeaderDirectory(Generator& g, const std::string& cmd);

// ovdrg's directory step: the command line's first (c - 5) characters, c being the
// 1-based position of its first comma (0 when it has none): the chart's path less a
// four-character extension. Changes to it when it is a directory.
void EnterChartDirectory(Generator& g, const std::string& cmd);

// What start-up does with the command line once the window shows.
struct CommandLineStart {
  bool run = false;          // a run starts now
  bool singleChart = false;  // the single-chart branch: the create check box shows, unticked
  std::string label;         // the hidden label's caption, when a run starts
};
CommandLineStart TakeCommandLine(Generator& g, Program program, const std::string& cmd);

// Whether `text` ends in `tail`, in any letter case.
bool EndsWithNoCase(const std::string& text, const std::string& tail);

}  // namespace ov
