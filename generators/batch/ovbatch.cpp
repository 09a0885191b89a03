// SPDX-License-Identifier: MIT
// ovbatch: builds overviews without a window, for servers and scripts.
//
//   ovbatch [-j N] [-o DIR] CHART[,OUTPUT]...
//
// Each chart goes through the same header step and run as in the programs; the
// messages a program would show go to standard error, a progress bar shows on a
// terminal, and the exit status is non-zero when any chart failed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "generator.h"
#include "startup.h"
#include "system.h"
#include "text.h"
#include "tiled.h"
#include "zarn.h"

namespace {

const char kUsage[] =
    "usage: ovbatch [-j N] [-o DIR] CHART[,OUTPUT]...\n"
    "  Builds the 'All Chart View' of each chart and saves it as a BMP file.\n"
    "  CHART    a tiled chart header (.hdr)\n"
    "  OUTPUT   the overview file; without it, DIR/<chart name>.rle\n"
    "  -j N     build N charts at a time (default 1)\n"
    "  -o DIR   directory of overview files named by the chart (default: current)\n";

// Messages and the progress line share standard error.
class Console {
 public:
  explicit Console(std::size_t charts)
      : percent_(charts, -1.0f), tty_(::isatty(STDERR_FILENO) == 1) {}

  void Message(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    DrawLocked();
  }
  void Progress(std::size_t chart, float percent) {
    std::lock_guard lock(mutex_);
    percent_[chart] = percent;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    DrawLocked();
  }
  void Finished(std::size_t chart) {
    std::lock_guard lock(mutex_);
    percent_[chart] = 100.0f;
    ++done_;
    DrawLocked();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    ClearLine();
  }

 private:
  void ClearLine() {
    if (tty_ && drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }
  void DrawLocked() {
    if (!tty_) return;
    float sum = 0;
    for (float p : percent_) sum += std::max(p, 0.0f);
    const float overall = percent_.empty() ? 100.0f : sum / static_cast<float>(percent_.size());
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(overall / 100.0f * kWidth + 0.5f);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu charts", bar.c_str(), static_cast<int>(overall),
                 done_, percent_.size());
    std::fflush(stderr);
    drawn_ = true;
  }

  std::mutex mutex_;
  std::vector<float> percent_;
  std::size_t done_ = 0;
  bool tty_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The window of one chart's run, without widgets.
class BatchHost : public ov::RunHost {
 public:
  BatchHost(Console& console, std::size_t index) : console_(console), index_(index) {}

  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  forms::PersistentImage& Overview() override { return overview_; }
  forms::PersistentImage& Work() override { return work_; }
  void SetOverviewSize(double widthTwips, double heightTwips) override {
    overview_.Resize(ov::TwipsToPixels(widthTwips), ov::TwipsToPixels(heightTwips));
  }
  void RefreshOverview() override {}
  void SetProgressGeometry(double, double) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(float percent) override { console_.Progress(index_, percent); }
  void SetBusyPointer(bool) override {}
  void ShowMessage(const std::string& text, ov::MessageButtons, ov::MessageIcon) override {
    console_.Message(text);
  }
  void Yield() override {}
  void EndProgram() override {}
  void WindowSkipped(const std::string& path, std::int32_t code) override {
    // A tile that does not exist is the ordinary case beyond the chart's edges.
    if (code == ZR_EOPEN || code == 0) return;
    using StrError = const char* (*)(std::int32_t);
    static const auto text = reinterpret_cast<StrError>(
        platform::BindExport("libzarn321.so", "ZarnStrError"));
    console_.Message("warning: " + path + ": " +
                     (text ? text(code) : "error " + std::to_string(code)));
  }

 private:
  Console& console_;
  std::size_t index_;
  std::string caption_;
  forms::PersistentImage overview_{640, 508};
  forms::PersistentImage work_{66, 12};
};

struct Job {
  std::string arg;  // CHART[,OUTPUT] as typed
  bool ok = false;
};

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         platform::AsciiLower(s.substr(s.size() - tail.size())) == platform::AsciiLower(tail);
}

void RunJob(Job& job, std::size_t index, const ov::Generator& prepared, const std::string& outDir,
            Console& console) {
  ov::Generator g = prepared;
  g.FollowProcessDirectory = false;
  g.CommandLine.clear();
  g.CreateView = true;

  std::string cmd = job.arg;
  const std::string chart = cmd.substr(0, cmd.find(','));
  if (cmd.find(',') == std::string::npos) {
    const auto slash = chart.rfind('/');
    const std::string title = slash == std::string::npos ? chart : chart.substr(slash + 1);
    if (title.size() < 4) {
      console.Message(chart + ": the chart's file name is too short to name its overview");
      console.Finished(index);
      return;
    }
    cmd += "," + platform::JoinPath(outDir, title.substr(0, title.size() - 4) + ".rle");
  }
  if (!EndsWithNoCase(chart, ".hdr")) {
    console.Message(chart + ": not a chart this program reads (expected a .hdr header)");
    console.Finished(index);
    return;
  }

  ov::SplitCommandLine(g, cmd);
  g.ChartFile = g.Resolve(g.ChartFile);
  g.OutputFile = g.Resolve(g.OutputFile);
  ov::EnterHeaderDirectory(g, cmd);
  g.RememberChoice();

  BatchHost host(console, index);
  ov::TiledVariant variant;
  job.ok = ov::GenerateOverview(g, host, variant) == ov::RunOutcome::Saved;
  console.Finished(index);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  std::string outDir;
  std::vector<Job> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-j" || a == "-o") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ovbatch: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      const std::string v = argv[++i];
      if (a == "-o") {
        outDir = v;
        continue;
      }
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 256) {
        std::fprintf(stderr, "ovbatch: -j takes a number from 1 to 256\n");
        return 2;
      }
      threads = static_cast<unsigned>(n);
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "ovbatch: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      jobs.push_back({a});
    }
  }
  if (jobs.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Settings and the reader library, once for the process, as a program's start-up.
  ov::Generator prepared;
  prepared.FollowProcessDirectory = false;
  ov::PrepareProcess(prepared, ov::Program::Tile32);
  if (!ov::BoundReadPcx()) {
    std::fprintf(stderr, "ovbatch: the reader library libzarn321.so cannot be loaded\n");
    return 1;
  }

  Console console(jobs.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
      RunJob(jobs[i], i, prepared, outDir, console);
  };
  std::vector<std::thread> pool;
  threads = std::min<unsigned>(threads, static_cast<unsigned>(jobs.size()));
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  console.Close();

  const auto failed = std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return !j.ok; });
  if (failed > 0) std::fprintf(stderr, "ovbatch: %ld of %zu charts failed\n", long(failed), jobs.size());
  return failed > 0 ? 1 : 0;
}
