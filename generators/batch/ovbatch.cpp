// SPDX-License-Identifier: MIT
// ovbatch: builds overviews without a window, for servers, scripts and cluster runners.
//
//   ovbatch [-j N] [-o DIR] [-f FILE] [--shard K/N] [--update] [--report FILE] [CHART[,OUTPUT]]...
//
// Each chart goes through the same header step and run as in its program (tiled headers,
// BSB charts). A failing chart gets one line on standard error naming it and the reason,
// a progress bar shows on a terminal, and the exit status is 1 when any chart failed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "bsb_variant.h"
#include "drg_variant.h"
#include "generator.h"
#include "startup.h"
#include "system.h"
#include "text.h"
#include "tiled.h"
#include "zarn.h"

namespace {

// Printed to standard output for --help and to standard error after a usage error or when there is
// nothing to build.
const char kUsage[] =
    "usage: ovbatch [options] [CHART[,OUTPUT]]...\n"
    "  Builds the 'All Chart View' of each chart and saves it as a BMP file.\n"
    "  CHART      a BSB chart (.kap, .nos), a DRG chart (.tif, .tiff) or a tiled chart's\n"
    "             header (anything else)\n"
    "  OUTPUT     the overview file; without it, DIR/<chart name>.rle\n"
    "  -j N       build N charts at a time (default 1)\n"
    "  -o DIR     directory of overview files named by the chart (default: current)\n"
    "  -f FILE    read more CHART[,OUTPUT] arguments from FILE, one a line ('-': stdin)\n"
    "  --shard K/N  build only the K-th of N shares of the sorted chart list (1 <= K <= N)\n"
    "  --update   skip a chart whose overview is newer than every file it is built from\n"
    "  --report FILE  write one JSON object a line per chart to FILE ('-': stdout)\n"
    "  --drg-build ovdrg|ovdrg32  build DRG charts as ovdrg (the chart's width shown 640\n"
    "             pixels wide) or as ovdrg32 (one scale both ways; the default)\n";

using ovbatch::ChartKind;
using ovbatch::Job;
using ovbatch::Status;

// What is printed: escaped, so that text from a chart file never reaches a terminal raw.
std::string Printable(const std::string& text) { return platform::EscapeControls(text); }

// Messages and the progress line share standard error.
class Console {
 public:
  // Each chart starts at -1, which DrawLocked counts as 0. Without a terminal on standard error,
  // no bar is ever drawn.
  explicit Console(std::size_t charts)
      : percent_(charts, -1.0f), tty_(::isatty(STDERR_FILENO) == 1) {}

  // The bar is erased before the message and redrawn after it, so messages scroll above a single
  // bar line.
  void Message(const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearLine();
    std::fprintf(stderr, "%s\n", Printable(text).c_str());
    DrawLocked();
  }
  void Progress(std::size_t chart, float percent) {
    std::lock_guard lock(mutex_);
    percent_[chart] = percent;
    const auto now = std::chrono::steady_clock::now();
    // Redraws are limited to one per 100 ms across all charts; the stored percent is still used by
    // the next draw.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    DrawLocked();
  }
  // Finishing always redraws, bypassing the 100 ms limit, so the count of finished charts is never
  // stale.
  void Finished(std::size_t chart) {
    std::lock_guard lock(mutex_);
    percent_[chart] = 100.0f;
    ++done_;
    DrawLocked();
  }
  // Erasing the bar lets the final summary start on a clean line.
  void Close() {
    std::lock_guard lock(mutex_);
    ClearLine();
  }

 private:
  void ClearLine() {
    // "\r\033[K" returns to the line's start and erases to its end, only when a bar is on screen.
    if (tty_ && drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }
  void DrawLocked() {
    if (!tty_) return;
    float sum = 0;
    for (float p : percent_) sum += std::max(p, 0.0f);
    // For example, with 4 charts at 100, 50, -1 and -1, the overall is 150 / 4 = 37.5, giving
    // int(11.25 + 0.5) = 11 '#' and 19 '.' and " 37%". No charts show 100.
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

// One JSON object a line, each written whole as its chart ends.
class Report {
 public:
  bool Open(const std::string& path, std::string& error) {
    // Without --report, out_ stays null and Write does nothing.
    if (path.empty()) return true;
    if (path == "-") {
      // Standard output is borrowed, not owned, so the destructor leaves it open.
      out_ = stdout;
      return true;
    }
    owned_ = std::fopen(path.c_str(), "w");
    if (!owned_) {
      error = platform::ErrorText(errno);
      return false;
    }
    out_ = owned_;
    return true;
  }
  ~Report() {
    if (owned_) std::fclose(owned_);
  }
  void Write(const Job& job) {
    // out_ is set only by Open, before the workers start, so it is read here without the lock.
    if (!out_) return;
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s\n", ovbatch::JsonLine(job).c_str());
    // Flushing after each line keeps the file made of whole lines even if the process stops
    // partway.
    std::fflush(out_);
  }

 private:
  std::mutex mutex_;
  std::FILE* out_ = nullptr;
  std::FILE* owned_ = nullptr;
};

// The window of one chart's run, without widgets. What a run would show in a message
// box is not printed: the run's outcome (and Generator::Failure) decides what is.
class BatchHost : public ov::RunHost {
 public:
  BatchHost(Console& console, std::size_t index) : console_(console), index_(index) {}

  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  forms::PersistentImage& Overview() override { return overview_; }
  forms::PersistentImage& Work() override { return work_; }
  void SetOverviewSize(double widthTwips, double heightTwips) override {
    // The run's size in twips becomes the overview bitmap's pixel size, which RunJob later reports
    // as the job's size.
    overview_.Resize(ov::TwipsToPixels(widthTwips), ov::TwipsToPixels(heightTwips));
  }
  // With no window, the drawing, pointer and message-box calls do nothing; progress alone reaches
  // the console.
  void RefreshOverview() override {}
  void SetProgressGeometry(double, double) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(float percent) override { console_.Progress(index_, percent); }
  void SetBusyPointer(bool) override {}
  void ShowMessage(const std::string&, ov::MessageButtons, ov::MessageIcon) override {}
  void Yield() override {}
  void EndProgram(int) override {}
  void WindowSkipped(const std::string& path, std::int32_t code) override {
    // A tile that does not exist is the ordinary case beyond the chart's edges.
    if (code == ZR_EOPEN || code == 0) return;
    console_.Message("warning: " + path + ": " + ReaderText(code));
  }

  static std::string ReaderText(std::int32_t code) {
    using StrError = const char* (*)(std::int32_t);
    // The export is looked up on each call; when it cannot be found, the text is just "error" and
    // the number.
    const auto text = reinterpret_cast<StrError>(ov::BindReaderExport("libzarn321.so", "ZarnStrError"));
    return text ? text(code) : "error " + std::to_string(code);
  }

 private:
  Console& console_;
  std::size_t index_;
  std::string caption_;
  forms::PersistentImage overview_{640, 508};
  forms::PersistentImage work_{66, 12};
};

struct Settings {
  // Each Generator is prepared once in main, and Prepare copies it for every job, so jobs on
  // different threads never write to these.
  ov::Generator tiled;  // start-up of each program, once for the process
  ov::Generator bsb;
  ov::Generator drg;
  ov::DrgBuild drgBuild = ov::DrgBuild::Drg32;
  bool update = false;
};

std::unique_ptr<ov::Variant> MakeVariant(ChartKind kind, const Settings& settings) {
  // A new variant for each job.
  if (kind == ChartKind::Bsb) return std::make_unique<ov::BsbVariant>();
  if (kind == ChartKind::Drg) return std::make_unique<ov::DrgVariant>(settings.drgBuild);
  return std::make_unique<ov::TiledVariant>();
}

const ov::Generator& StartOf(ChartKind kind, const Settings& settings) {
  switch (kind) {
    case ChartKind::Bsb: return settings.bsb;
    case ChartKind::Drg: return settings.drg;
    case ChartKind::Tiled: break;
  }
  // The tiled start-up is also the fallback after the switch.
  return settings.tiled;
}

// A DRG chart without usable georeferencing is built all the same, with a warning.
void WarnIfUnreferenced(const Job& job, const ov::Variant& variant, Console& console) {
  const auto* drg = dynamic_cast<const ov::DrgVariant*>(&variant);
  if (drg && drg->Info().Status == -2)
    console.Message("warning: " + job.chart +
                    ": no usable georeferencing; the overview is built from its size and title");
}

// Sets up a chart's run as its program's command line would.
ov::Generator Prepare(const Job& job, const Settings& settings) {
  // A copy, so the job's settings and paths never touch the shared start-up state.
  ov::Generator g = StartOf(job.kind, settings);
  g.FollowProcessDirectory = false;
  g.CommandLine.clear();
  g.CreateView = true;
  g.SaveAfterReadError = false;
  // The chart and output are joined in the CHART,OUTPUT form that SplitCommandLine takes apart
  // into ChartFile and OutputFile.
  const std::string cmd = job.chart + "," + job.output;
  ov::SplitCommandLine(g, cmd);
  g.ChartFile = g.FromStart(g.ChartFile);
  g.OutputFile = g.FromStart(g.OutputFile);
  if (job.kind == ChartKind::Tiled) ov::EnterHeaderDirectory(g, cmd);
  // Only the ovdrg build enters the chart's directory; ovdrg32 keeps the paths as given.
  if (job.kind == ChartKind::Drg && settings.drgBuild == ov::DrgBuild::Drg)
    ov::EnterChartDirectory(g, cmd);
  // Called last, once the paths are final.
  g.RememberChoice();
  return g;
}

void RunJob(Job& job, std::size_t index, const Settings& settings, Console& console) {
  const auto started = std::chrono::steady_clock::now();
  ov::Generator g = Prepare(job, settings);
  auto variant = MakeVariant(job.kind, settings);

  // What the kind reads of a chosen chart (a DRG chart's record), once for the probe
  // and the run.
  BatchHost host(console, index);
  variant->ChartChosen(g, host);

  if (settings.update) {
    // The header step alone tells which files the chart is made of.
    ov::Generator probe = g;
    // A separate host, so nothing the probe draws lands in the overview that the run's size is
    // read from.
    BatchHost quiet(console, index);
    if (variant->LoadChartHeader(probe, quiet) &&
        ovbatch::IsCurrent(g.OutputFile, variant->SourceFiles(probe))) {
      job.status = Status::Current;
      job.message = "the overview is newer than the chart";
      // A current job returns with its seconds still 0 and no size.
      return;
    }
  }

  WarnIfUnreferenced(job, *variant, console);
  const ov::RunResult result = ov::GenerateOverview(g, host, *variant);
  // The time includes preparation, the probe and the run.
  job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (result.ok()) {
    job.status = Status::Built;
    job.message = ov::CreatedMessage(g.ChosenChart);
    job.width = host.Overview().Width();
    job.height = host.Overview().Height();
  } else {
    job.status = Status::Failed;
    // With no failure text from the run, a fixed message is used.
    job.message = g.Failure.empty() ? "the overview was not built" : g.Failure;
  }
}

struct Options {
  unsigned threads = 1;
  std::string outDir;
  std::vector<std::string> args;
  std::vector<std::string> lists;
  std::optional<ovbatch::Shard> shard;
  bool update = false;
  std::string report;
  ov::DrgBuild drgBuild = ov::DrgBuild::Drg32;
};

// Parses the command line; exits with 0 for --help and 2 for a usage error.
Options ParseOptions(int argc, char** argv) {
  Options o;
  auto usageError = [](const std::string& text) {
    std::fprintf(stderr, "ovbatch: %s\n%s", Printable(text).c_str(), kUsage);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that takes a value consumes the next argument whatever it looks like, even one
    // starting with '-'.
    const bool takesValue = a == "-j" || a == "-o" || a == "-f" || a == "--shard" || a == "--report" ||
                            a == "--drg-build";
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (takesValue) {
      if (i + 1 >= argc) usageError(a + " needs a value");
      const std::string v = argv[++i];
      if (a == "-o") {
        o.outDir = v;
      } else if (a == "-f") {
        o.lists.push_back(v);
      } else if (a == "--report") {
        o.report = v;
      } else if (a == "--drg-build") {
        if (v == "ovdrg") o.drgBuild = ov::DrgBuild::Drg;
        else if (v == "ovdrg32") o.drgBuild = ov::DrgBuild::Drg32;
        else usageError("--drg-build takes ovdrg or ovdrg32");
      } else if (a == "--shard") {
        // The last -o, --report, --shard, --drg-build and -j each win; every -f is kept.
        o.shard = ovbatch::ParseShard(v);
        if (!o.shard) usageError("--shard takes K/N with 1 <= K <= N");
      } else {
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        // strtol with the end check rejects "", "4x", 0 and 257.
        if (v.empty() || *end != '\0' || n < 1 || n > 256) usageError("-j takes a number from 1 to 256");
        o.threads = static_cast<unsigned>(n);
      }
    } else if (a == "--update") {
      o.update = true;
    } else if (a == "--") {
      // Everything after "--" is a chart argument, even a name starting with '-'.
      for (++i; i < argc; ++i) o.args.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      usageError("unknown option " + a);
    } else {
      o.args.push_back(a);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // Lists are read in the order given and appended after the command line's charts.
  for (const std::string& list : options.lists) {
    std::vector<std::string> more;
    if (list == "-") {
      more = ovbatch::ReadChartList(std::cin);
    } else {
      std::ifstream in(list);
      if (!in) {
        std::fprintf(stderr, "ovbatch: cannot read the chart list %s: %s\n",
                     Printable(list).c_str(), platform::ErrorText(errno).c_str());
        return 2;
      }
      more = ovbatch::ReadChartList(in);
    }
    options.args.insert(options.args.end(), more.begin(), more.end());
  }
  // When lists are given but all are empty, the run goes on with no jobs and exits 0.
  if (options.args.empty() && options.lists.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Sharding comes after the lists are merged, so every shard splits the same combined list.
  if (options.shard) options.args = ovbatch::SelectShard(options.args, *options.shard);

  // The output directory must take files before the first chart is built.
  if (!options.outDir.empty()) {
    struct stat st {};
    const char* problem = nullptr;
    // A missing directory, a non-directory and one without write or search permission all stop the
    // run before any job.
    if (::stat(options.outDir.c_str(), &st) != 0) problem = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode)) problem = "not a directory";
    else if (::access(options.outDir.c_str(), W_OK | X_OK) != 0) problem = std::strerror(errno);
    if (problem) {
      std::fprintf(stderr, "ovbatch: -o %s: %s\n", Printable(options.outDir).c_str(), problem);
      return 2;
    }
  }

  // Relative outputs are compared from the current directory, the same one the runs start in.
  std::vector<Job> jobs = ovbatch::PlanJobs(options.args, options.outDir, platform::CurrentDirectory());

  // Settings and the reader libraries, once for the process, as each program's start-up.
  Settings settings;
  settings.update = options.update;
  settings.tiled.FollowProcessDirectory = false;
  settings.bsb.FollowProcessDirectory = false;
  settings.drg.FollowProcessDirectory = false;
  settings.drgBuild = options.drgBuild;
  ov::PrepareProcess(settings.tiled, ov::Program::Tile32);
  ov::PrepareProcess(settings.bsb, ov::Program::Bsb32);
  ov::PrepareProcess(settings.drg, options.drgBuild == ov::DrgBuild::Drg ? ov::Program::Drg
                                                                         : ov::Program::Drg32);
  // Only pending jobs count, so a library is bound only when a chart of its kind will actually
  // run.
  const auto needs = [&](ChartKind kind) {
    return std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) {
      return j.kind == kind && j.status == Status::Pending;
    });
  };
  std::string error;
  if (needs(ChartKind::Tiled) && !ov::BindReadPcx(&error)) {
    std::fprintf(stderr, "ovbatch: the reader library libzarn321.so cannot be used: %s\n", error.c_str());
    return 1;
  }
  if (needs(ChartKind::Drg) && (!ov::BindReadTif(&error) || !ov::BindReadDrgInfo(&error))) {
    std::fprintf(stderr, "ovbatch: the reader library libzarn321.so cannot be used: %s\n", error.c_str());
    return 1;
  }
  if (needs(ChartKind::Bsb) && !ov::BindReadKap(&error)) {
    std::fprintf(stderr, "ovbatch: the reader library libzarn322.so cannot be used: %s\n", error.c_str());
    return 1;
  }

  Report report;
  // The report is opened only after the libraries are bound.
  if (!report.Open(options.report, error)) {
    std::fprintf(stderr, "ovbatch: --report %s: %s\n", Printable(options.report).c_str(), error.c_str());
    return 2;
  }

  Console console(jobs.size());
  auto finish = [&](Job& job, std::size_t index) {
    // A current chart prints nothing on the console but still gets its report line.
    if (job.status == Status::Failed) console.Message("ovbatch: " + job.chart + ": " + job.message);
    else if (job.status == Status::Built) console.Message(job.message);
    report.Write(job);
    console.Finished(index);
  };
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The atomic counter hands each index to exactly one thread, so each job is written only by
    // the worker that took it.
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      if (jobs[i].status == Status::Pending) RunJob(jobs[i], i, settings, console);
      // Jobs that failed during planning also pass through finish, so every job is reported and
      // counted.
      finish(jobs[i], i);
    }
  };
  std::vector<std::thread> pool;
  // The thread count is capped at the number of jobs, with a floor of one.
  const unsigned threads = std::min<unsigned>(options.threads, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  // The main thread is one of the workers, so -j 1 starts no other thread.
  worker();
  for (auto& t : pool) t.join();
  // Closed after every worker has joined, so no bar is drawn after the summary.
  console.Close();

  const auto failed =
      std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.status == Status::Failed; });
  // Failures from planning count along with failed runs.
  if (failed > 0) std::fprintf(stderr, "ovbatch: %ld of %zu charts failed\n", long(failed), jobs.size());
  return failed > 0 ? 1 : 0;
}
