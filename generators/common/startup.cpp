// SPDX-License-Identifier: MIT
#include "startup.h"

#include "settings.h"
#include "system.h"
#include "text.h"

namespace ov {

std::string ReadIniString(const std::string& fileName, const std::string& key) {
  std::string value = platform::GetPrivateProfileString(kIniSection, key, "zzz", 255, fileName);
  const auto nul = value.find('\0');
  return nul == std::string::npos ? value : value.substr(0, nul);
}

std::string JoinCommandLine(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return cmd;
}

namespace {

// The header directory on the drive that KapPath names: the drive's root and
// "charthdr". A POSIX path's drive root is "/"; otherwise the first three characters
// ("D:\") stand for it, as they do for the missing-key value "zzz".
std::string HeaderDirectory(const std::string& kapPath) {
  const std::string root = !kapPath.empty() && kapPath[0] == '/' ? "/" : kapPath.substr(0, 3);
  return root + "charthdr";
}

}  // namespace

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         platform::AsciiLower(text.substr(text.size() - tail.size())) == platform::AsciiLower(tail);
}

void PrepareProcess(Generator& g, Program program) {
  // The BSB program makes its reader available first, by the library's bare name.
  if (program == Program::Bsb32) platform::LoadLibrary("libzarn322.so");
  g.CreateView = true;
  g.StartDir = platform::SystemDirectory();
  g.CurrentDir = g.StartDir;
  if (g.FollowProcessDirectory) g.ChangeDirectory(g.CurrentDir);

  g.ProgPath = ReadIniString(kIniFile, "ProgPath");
  g.ChartPath = ReadIniString(kIniFile, "ChartPath");
  g.KapPath = ReadIniString(kIniFile, "KapPath");

  switch (program) {
    case Program::Tile32:
      g.KapPath = HeaderDirectory(g.KapPath);
      g.DialogDir = g.KapPath;
      // Makes the library available to the first call; a failure is not reported (the
      // library is then looked for by name beside the program).
      platform::LoadLibrary(platform::JoinPath(g.ProgPath, "libzarn321.so"));
      break;
    case Program::Bsb32:
      // The overview directory is the current one; a failed change leaves it as it was.
      g.ChangeDirectory(g.ChartPath);
      g.DialogDir = g.ChartPath;
      break;
    case Program::Drg:
    case Program::Drg32:
      platform::LoadLibrary(platform::JoinPath(g.ProgPath, "libzarn321.so"));
      g.DialogDir = g.ChartPath;
      break;
  }
}

void SplitCommandLine(Generator& g, const std::string& cmd) {
  const auto comma = cmd.find(',');
  if (comma != std::string::npos) {
    g.ChartFile = cmd.substr(0, comma);
    g.OutputFile = cmd.substr(comma + 1);
  } else if (!cmd.empty()) {
    g.OutputFile = cmd.substr(1);
  }
}

void EnterHeaderDirectory(Generator& g, const std::string& cmd) {
  const auto p = platform::AsciiLower(cmd).find("charthdr");
  const std::size_t length = p == std::string::npos ? 7 : p + 8;
  const std::string dir = cmd.substr(0, length);
  if (!dir.empty()) g.ChangeDirectory(dir);
}

void EnterChartDirectory(Generator& g, const std::string& cmd) {
  const auto comma = cmd.find(',');
  const long count = comma == std::string::npos ? -5 : static_cast<long>(comma) + 1 - 5;
  if (count > 0) g.ChangeDirectory(cmd.substr(0, static_cast<std::size_t>(count)));
}

namespace {

// A command line that names one DRG chart and nothing else.
bool IsLoneDrgChart(const std::string& cmd) {
  return cmd.find(',') == std::string::npos &&
         (EndsWithNoCase(cmd, ".tif") || EndsWithNoCase(cmd, ".tiff"));
}

}  // namespace

CommandLineStart TakeCommandLine(Generator& g, Program program, const std::string& cmd) {
  g.CommandLine = cmd;
  CommandLineStart start;
  // The batch branch of every program: chart and output split at the first comma.
  // Relative paths keep the meaning the caller gave them, wherever the run goes.
  const auto batch = [&] {
    SplitCommandLine(g, cmd);
    if (!g.ChartFile.empty()) g.ChartFile = g.FromStart(g.ChartFile);
    if (!g.OutputFile.empty()) g.OutputFile = g.FromStart(g.OutputFile);
    start.run = true;
    start.label = cmd;
  };
  // One chart, shown and saved only once the create box is ticked.
  const auto singleChart = [&] {
    start.singleChart = true;
    g.CreateView = false;
    if (cmd.empty()) return;
    g.ChartFile = g.FromStart(cmd);
    start.run = true;
    start.label = cmd;
  };
  switch (program) {
    case Program::Tile32:
      if (cmd.empty()) return start;
      batch();
      EnterHeaderDirectory(g, cmd);
      break;
    case Program::Bsb32:
      // A chart alone (ending in KAP or NOS) is shown without being saved until the
      // create box is ticked; anything else is a batch request.
      if (!cmd.empty() && !EndsWithNoCase(cmd, "kap") && !EndsWithNoCase(cmd, "nos")) {
        batch();
        break;
      }
      singleChart();
      if (cmd.empty()) return start;
      break;
    case Program::Drg:
      // A header name alone is the old single-chart form; a lone .tif, which a batch
      // split would turn into no chart at all, is taken the same way.
      if (!cmd.empty() && !EndsWithNoCase(cmd, "hdr") && !IsLoneDrgChart(cmd)) batch();
      else singleChart();
      EnterChartDirectory(g, cmd);
      if (cmd.empty()) return start;
      break;
    case Program::Drg32:
      if (cmd.empty()) return start;
      if (IsLoneDrgChart(cmd)) {
        // One chart without an output: built and saved as File > Open would build it.
        g.ChartFile = g.FromStart(cmd);
        const std::string name = cmd.substr(cmd.rfind('/') == std::string::npos ? 0 : cmd.rfind('/') + 1);
        g.OutputFile = platform::JoinPath(g.FromStart(g.ChartPath),
                                          name.substr(0, name.rfind('.')) + ".rle");
        start.run = true;
        start.label = cmd;
        break;
      }
      batch();
      break;
  }
  g.RememberChoice();
  return start;
}

}  // namespace ov
