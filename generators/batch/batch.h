// SPDX-License-Identifier: MIT
// The headless front-end's plan: which charts to build, into which files, and what is
// reported of each. ovbatch.cpp runs the plan; this part has no threads and no output.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace ovbatch {

enum class ChartKind { Tiled, Bsb, Drg };

// The kind of chart a path names, by its extension in any letter case: .kap and .nos are
// BSB charts, .tif and .tiff DRG charts, anything else a tiled chart's header.
ChartKind KindOfChart(const std::string& chart);
const char* KindName(ChartKind kind);

// Chart arguments, one a line; blank lines and lines starting with '#' are skipped, and
// a CR before the line's end is dropped.
std::vector<std::string> ReadChartList(std::istream& in);

// --shard K/N: the K-th of N shares (1 <= K <= N) of the sorted chart list.
struct Shard {
  int k = 1;
  int n = 1;
};
std::optional<Shard> ParseShard(const std::string& text);
// The arguments sorted by their bytes, then every N-th from the K-th on: the same list
// gives every shard the same share, whatever order it came in.
std::vector<std::string> SelectShard(std::vector<std::string> args, Shard shard);

enum class Status { Pending, Built, Current, Failed };
const char* StatusName(Status status);

struct Job {
  std::string arg;     // CHART[,OUTPUT] as given
  std::string chart;   // as given
  std::string output;  // as given, or derived from the chart's name and the output directory
  ChartKind kind = ChartKind::Tiled;
  Status status = Status::Pending;
  std::string message;  // why it failed, or what it built
  double seconds = 0;
  int width = 0, height = 0;  // the overview's size in pixels, once built
};

// One job per argument. The output is OUTPUT when the argument has one, else
// `outDir`/<chart's file name less its last four characters>.rle. A job whose output is
// already another's (the same path, relative ones taken from `cwd`, links in its
// directory followed) fails before anything is built, as does one whose chart's file
// name is too short to name an overview.
std::vector<Job> PlanJobs(const std::vector<std::string>& args, const std::string& outDir,
                          const std::string& cwd);

// True when `output` exists and is newer than every file of `sources` (which all exist).
bool IsCurrent(const std::string& output, const std::vector<std::string>& sources);

// One line of the JSON report (no newline): chart, output, status, message, seconds and
// size ([width, height], or null). Text is UTF-8 where it is; a byte that is not part of
// valid UTF-8 is written as the escape \udcXX of its value XX, so no path is lost.
std::string JsonLine(const Job& job);
std::string JsonString(const std::string& text);

}  // namespace ovbatch
