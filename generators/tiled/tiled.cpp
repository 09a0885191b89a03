// SPDX-License-Identifier: MIT
#include "tiled.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "system.h"
#include "text.h"

namespace ov {

TiledHeader TiledHeader::Parse(const std::array<std::uint8_t, kSize>& record) {
  TiledHeader h;
  std::copy_n(record.begin() + kChartNameOffset, h.ChartName.size(), h.ChartName.begin());
  std::copy_n(record.begin() + kLastTileOffset, h.LastTile.size(), h.LastTile.begin());
  return h;
}

TiledGeometry ComputeTiledGeometry(const std::string& lastTile, TiledGeometry g) {
  g.ok = true;
  auto take = [&](auto& target, auto value) {
    if (value) target = *value;
    else g.ok = false;
  };
  // Height: the row number in the last two characters, times 480.
  const std::string rows = lastTile.size() >= 2 ? lastTile.substr(lastTile.size() - 2) : lastTile;
  take(g.ChartHeight, platform::RoundToInt16(platform::LeadingNumber(rows) * 480.0));
  // Width: the column letter's code less 64, times 640 (A gives 640).
  const int letter = lastTile.empty() ? 0 : static_cast<unsigned char>(lastTile[0]);
  take(g.ChartWidth, platform::Mul16(letter - 64, 640));
  const ViewSize view = ComputeView(g.ChartWidth, g.ChartHeight, {g.ViewWidth, g.ViewHeight});
  g.ViewWidth = view.ViewWidth;
  g.ViewHeight = view.ViewHeight;
  g.ok = g.ok && view.ok;
  return g;
}

void NameRow(std::string& name, int y) {
  if (name.size() < 3) return;
  const std::string row = platform::FormatNumber(y / 480 + 1, "00");
  name.replace(name.size() - 2, 2, row.substr(0, 2));
  name[name.size() - 3] = 'A';
}

void NameColumn(std::string& name, int x) {
  if (name.size() < 3) return;
  name[name.size() - 3] = static_cast<char>(65 + x / 640);
}

std::string TileName(const std::string& chartName, int x, int y) {
  std::string name = chartName + ".A01";
  NameRow(name, y);
  NameColumn(name, x);
  return name;
}

ReadPcxFn BindReadPcx(std::string* error) {
  return reinterpret_cast<ReadPcxFn>(BindReaderExport("libzarn321.so", "ReadPCX", error));
}

namespace {

// Reads the header's first record. On failure returns false with the reason.
bool ReadRecord(const std::string& path, std::array<std::uint8_t, TiledHeader::kSize>& record,
                std::string& error) {
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) {
    error = platform::ErrorText(errno);
    return false;
  }
  std::size_t got = 0;
  while (got < record.size()) {
    const ssize_t n = ::read(fd, record.data() + got, record.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = platform::ErrorText(errno);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got == record.size()) return true;
  if (error.empty()) error = "The file is too short to be a chart header";
  return false;
}

// A tile name that holds a path separator or NUL names no file in the tiles' directory.
bool IsPlainName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void TiledVariant::IndexTiles(const std::string& dir) {
  tiles_.clear();
  indexed_ = false;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    tiles_[platform::AsciiLower(name)].push_back(name);
  }
  ::closedir(d);
  // Among names that differ only in letter case, the lookup takes the exact one, else
  // the first in byte order, whatever order the directory listed them in.
  for (auto& [lower, names] : tiles_) std::sort(names.begin(), names.end());
  indexed_ = true;
}

const std::string* TiledVariant::FindTile(const std::string& name) const {
  const auto it = tiles_.find(platform::AsciiLower(name));
  if (it == tiles_.end()) return nullptr;
  for (const std::string& candidate : it->second)
    if (candidate == name) return &candidate;
  return &it->second.front();
}

std::vector<std::string> TiledVariant::SourceFiles(const Generator& g) const {
  std::vector<std::string> files{headerPath_};
  // The tiles: the chart's name, a dot and three characters, in any letter case.
  const std::string prefix = platform::AsciiLower(chartName_) + ".";
  for (const auto& [lower, names] : tiles_) {
    if (lower.size() != prefix.size() + 3 || lower.compare(0, prefix.size(), prefix) != 0) continue;
    for (const std::string& name : names) files.push_back(g.Resolve(name));
  }
  return files;
}

std::string TiledVariant::ReaderProblem() {
  if (reader_) return {};
  std::string error;
  if (BindReadPcx(&error)) return {};
  return ReaderProblemText("libzarn321.so", error);
}

bool TiledVariant::LoadChartHeader(Generator& g, RunHost& host) {
  host.Overview().Cls();

  std::array<std::uint8_t, TiledHeader::kSize> record{};
  std::string error;
  if (g.ChartFile.empty() || !ReadRecord(g.Resolve(g.ChartFile), record, error)) {
    if (error.empty()) error = platform::ErrorText(ENOENT);
    ReportNotFound(g, host, error, g.ChartFile);  // a path: its bytes as they are
    return false;
  }
  const TiledHeader header = TiledHeader::Parse(record);
  headerPath_ = g.Resolve(g.ChartFile);
  chartName_ = header.Name();

  // The first tile: in the current directory, else in the chart's own directory, beside
  // the header directory or below the current one.
  g.ChartFile = header.Name() + ".a01";
  std::string lastError;
  const bool plain = IsPlainName(g.ChartFile);
  if (!plain || !platform::FileExists(g.Resolve(g.ChartFile))) {
    std::string dir = g.CurrentDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string tail = platform::AsciiLower(dir.size() >= 8 ? dir.substr(dir.size() - 8) : dir);
    const std::string tileDir = (tail == "charthdr" ? "../" : "") + header.Name();
    if (IsPlainName(header.Name())) g.ChangeDirectory(tileDir, &lastError);
    if (!plain || !platform::FileExists(g.Resolve(g.ChartFile))) {
      // A tile name formed from the header's record is text of code page 1252.
      ReportNotFound(g, host, lastError, platform::Cp1252ToUtf8(g.ChartFile));
      return false;
    }
  }

  const TiledGeometry geometry = ComputeTiledGeometry(
      header.Last(), {g.ChartWidth, g.ChartHeight, g.ViewWidth, g.ViewHeight, true});
  g.ChartWidth = geometry.ChartWidth;
  g.ChartHeight = geometry.ChartHeight;
  g.ViewWidth = geometry.ViewWidth;
  g.ViewHeight = geometry.ViewHeight;

  g.ViewTitle = "ZARN chart view of " + platform::Cp1252ToUtf8(header.Name());
  host.SetCaption(g.ViewTitle);
  if (!geometry.ok) {
    g.Failure = "the chart's size (last tile " + platform::Cp1252ToUtf8(header.Last()) +
                ") does not fit the overview's 16-bit view";
    return false;
  }
  IndexTiles(g.CurrentDir);
  return true;
}

void TiledVariant::BeginRow(Generator& g, int y) { NameRow(g.ChartFile, y); }

WindowRead TiledVariant::ReadWindow(Generator& g, RunHost& host, int x, int y) {
  NameColumn(g.ChartFile, x);
  ReadPcxFn read = reader_ ? reader_ : BindReadPcx();
  if (!read) return {};
  std::string name = g.ChartFile;
  if (indexed_) {
    const std::string* tile = FindTile(name);
    if (!tile) return {};  // no such tile: skipped, as a failed read is
    name = *tile;
  }
  const std::string path = g.Resolve(name);
  const std::int32_t result = read(path.c_str(), host.Work().hDC(), host.Work().hWnd(), 0, 0,
                                   static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1);
  if (result <= 0) host.WindowSkipped(path, result);
  return {result, false};
}

}  // namespace ov
