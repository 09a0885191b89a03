// SPDX-License-Identifier: MIT
// Running a shell command from a test and reading what it printed.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace testcmd {

// Quotes one argument for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int exitCode = -1;   // -1 when the command did not run or did not exit normally
  std::string output;  // its standard output
};

// Runs a shell command and collects its standard output; standard error goes where the
// test's goes unless the command redirects it.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace testcmd
