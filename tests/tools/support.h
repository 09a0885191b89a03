// SPDX-License-Identifier: MIT
// Scratch directories, file reading and an ImageMagick decoder for the tools' tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command.h"

namespace toolstest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "toolstest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

inline std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the entries directly in dir, hidden ones included.
inline std::set<std::string> listDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

using testcmd::CommandResult;
using testcmd::RunCommand;
using testcmd::ShellQuote;

inline bool haveImageMagick() {
  static const bool have = std::system("command -v convert >/dev/null 2>&1") == 0;
  return have;
}

// The picture as 8-bit RGB triples, decoded by ImageMagick; empty on failure.
inline std::vector<std::uint8_t> decodeRgb(const fs::path& pcxFile) {
  const CommandResult r = RunCommand("convert " + ShellQuote("pcx:" + pcxFile.string()) + " -depth 8 rgb:- 2>/dev/null");
  if (r.exitCode != 0) return {};
  return {r.output.begin(), r.output.end()};
}

}  // namespace toolstest
