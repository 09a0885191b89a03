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

void PrepareProcess(Generator& g, Program program) {
  g.CreateView = true;
  g.CurrentDir = platform::SystemDirectory();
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

bool TakeCommandLine(Generator& g, Program program, const std::string& cmd, std::string& label) {
  g.CommandLine = cmd;
  switch (program) {
    case Program::Tile32:
      if (cmd.empty()) return false;
      SplitCommandLine(g, cmd);
      label = cmd;
      // Relative paths keep the meaning the caller gave them, wherever the run goes.
      if (!g.ChartFile.empty()) g.ChartFile = g.Resolve(g.ChartFile);
      if (!g.OutputFile.empty()) g.OutputFile = g.Resolve(g.OutputFile);
      EnterHeaderDirectory(g, cmd);
      g.RememberChoice();
      return true;
  }
  return false;
}

}  // namespace ov
