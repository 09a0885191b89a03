// SPDX-License-Identifier: MIT
#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "startup.h"
#include "system.h"
#include "text.h"

namespace ovbatch {

// A path with none of these four extensions, including one with no extension at all, is taken as a
// tiled chart.
ChartKind KindOfChart(const std::string& chart) {
  using ov::EndsWithNoCase;
  if (EndsWithNoCase(chart, ".kap") || EndsWithNoCase(chart, ".nos")) return ChartKind::Bsb;
  if (EndsWithNoCase(chart, ".tif") || EndsWithNoCase(chart, ".tiff")) return ChartKind::Drg;
  return ChartKind::Tiled;
}

const char* KindName(ChartKind kind) {
  switch (kind) {
    case ChartKind::Tiled: return "tiled";
    case ChartKind::Bsb: return "BSB";
    case ChartKind::Drg: return "DRG";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

const char* StatusName(Status status) {
  switch (status) {
    case Status::Pending: return "pending";
    case Status::Built: return "built";
    case Status::Current: return "current";
    case Status::Failed: return "failed";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::vector<std::string> ReadChartList(std::istream& in) {
  std::vector<std::string> args;
  std::string line;
  while (std::getline(in, line)) {
    // Dropping the CR lets a list saved with CRLF line ends give the same arguments as one with
    // LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    // A line is skipped when it holds only spaces and tabs or its first other character is '#'; a
    // kept line keeps its leading and trailing blanks.
    if (first == std::string::npos || line[first] == '#') continue;
    args.push_back(line);
  }
  return args;
}

std::optional<Shard> ParseShard(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto number = [](const std::string& s) -> std::optional<int> {
    // The nine-digit cap keeps atoi within int: 999999999 fits, so no share count overflows. A
    // sign, a space or a second slash, as in "1/2/3", is rejected.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::atoi(s.c_str());
  };
  const auto k = number(text.substr(0, slash)), n = number(text.substr(slash + 1));
  // For example "2/5" gives {2, 5}, while "0/3", "4/3" and "2/" give nothing.
  if (!k || !n || *n < 1 || *k < 1 || *k > *n) return std::nullopt;
  return Shard{*k, *n};
}

std::vector<std::string> SelectShard(std::vector<std::string> args, Shard shard) {
  // Sorting first makes the share depend only on the set of arguments. For example, with seven
  // sorted arguments and 2/3 the picks are indices 1 and 4. The N shards together take each index
  // once, and a K past the list's end yields an empty share.
  std::sort(args.begin(), args.end());
  std::vector<std::string> mine;
  for (std::size_t i = static_cast<std::size_t>(shard.k - 1); i < args.size();
       i += static_cast<std::size_t>(shard.n))
    mine.push_back(args[i]);
  return mine;
}

namespace {

// The path a file would be written at: absolute, "." and ".." taken out, and the
// directory's links followed when it exists, so two spellings of one file compare equal.
std::string Identity(const std::string& path, const std::string& cwd) {
  std::string full = platform::JoinPath(cwd, path);
  const auto slash = full.rfind('/');
  // A path like "/x.rle" has its slash at 0, so its directory is "/" rather than an empty string.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  // Only the directory is resolved, because the overview file need not exist yet while its
  // directory may.
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return platform::JoinPath(resolved, name);
  }
  // When the directory cannot be resolved, the path is only cleaned lexically, so "a/./b/../c.rle"
  // still equals "a/c.rle" but links are not followed.
  return std::filesystem::path(full).lexically_normal().string();
}

}  // namespace

std::vector<Job> PlanJobs(const std::vector<std::string>& args, const std::string& outDir,
                          const std::string& cwd) {
  std::vector<Job> jobs;
  std::map<std::string, std::string> outputs;  // identity -> the chart that writes it
  for (const std::string& arg : args) {
    Job job;
    job.arg = arg;
    const auto comma = arg.find(',');
    // Only the first comma splits the argument: the chart's path ends there, and the output takes
    // the rest, commas included.
    job.chart = arg.substr(0, comma);
    job.kind = KindOfChart(job.chart);
    if (comma != std::string::npos) {
      job.output = arg.substr(comma + 1);
    } else {
      const auto slash = job.chart.rfind('/');
      const std::string title = slash == std::string::npos ? job.chart : job.chart.substr(slash + 1);
      if (title.size() < 4) {
        job.status = Status::Failed;
        job.message = "the chart's file name is too short to name its overview";
      } else {
        // For example "maps/CHART.KAP" with outDir "out" names "out/CHART.rle".
        job.output = platform::JoinPath(outDir, title.substr(0, title.size() - 4) + ".rle");
      }
    }
    // Only jobs still pending claim an output. The first job in argument order keeps it, and a
    // later one fails with a message naming the first.
    if (job.status == Status::Pending) {
      const auto [it, added] = outputs.try_emplace(Identity(job.output, cwd), job.chart);
      if (!added) {
        job.status = Status::Failed;
        job.message = "its overview " + job.output + " is the one " + it->second + " writes";
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

bool IsCurrent(const std::string& output, const std::vector<std::string>& sources) {
  struct stat out {};
  // A missing output, or a path that is not a regular file, such as a directory, is never current.
  if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
  const auto newer = [](const timespec& a, const timespec& b) {
    // Seconds are compared first and nanoseconds only to break a tie; equal times count as not
    // newer.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
  };
  for (const std::string& source : sources) {
    struct stat in {};
    if (::stat(source.c_str(), &in) != 0 || !newer(out.st_mtim, in.st_mtim)) return false;
  }
  // An empty source list gives false, so a chart whose files are unknown is always rebuilt.
  return !sources.empty();
}

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, so they fall to the final else
  // with the continuation bytes 80 to BF and F5 upward.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid rather than read past the end.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // For example E2 82 AC gives cp = (2 << 12) | (2 << 6) | 0x2C = 0x20AC, a valid three-byte
    // sequence.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not valid.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char buf[8];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The length is taken before the byte is examined; ASCII bytes always give 1, so the quote and
    // control cases step one byte.
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\udc%02x", c);
      out += buf;
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out + "\"";
}

std::string JsonLine(const Job& job) {
  char seconds[32];
  // Three decimals, so 1.5 seconds prints as 1.500.
  std::snprintf(seconds, sizeof seconds, "%.3f", job.seconds);
  std::string size = "null";
  // The size stays null until both sides are positive, such as [640, 508] for a built overview.
  if (job.width > 0 && job.height > 0)
    size = "[" + std::to_string(job.width) + ", " + std::to_string(job.height) + "]";
  // The status is written without escaping, since StatusName returns only fixed ASCII words.
  return "{\"chart\": " + JsonString(job.chart) + ", \"output\": " + JsonString(job.output) +
         ", \"status\": \"" + StatusName(job.status) + "\", \"message\": " + JsonString(job.message) +
         ", \"seconds\": " + seconds + ", \"size\": " + size + "}";
}

}  // namespace ovbatch
