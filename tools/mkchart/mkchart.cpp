// SPDX-License-Identifier: MIT
// mkchart: writes a synthetic tiled nautical chart (header record plus 640x480 PCX tiles),
// or with --kap the same chart as one BSB file.
//
// The tiles are drawn into a hidden staging directory beside the chart and moved into
// place only when all of them are written; the header goes last. A run that fails or is
// interrupted leaves the previous chart, if any, as it was.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "chart_header.h"
#include "chart_renderer.h"
#include "kap_writer.h"
#include "options.h"
#include "palette.h"
#include "pcx_writer.h"

namespace fs = std::filesystem;

namespace mkchart {
namespace {

// Set only by the signal handler and never cleared. The tile and band loops check it before
// starting each new unit, so an interrupt lets the tile or band in progress finish before the run
// stops.
volatile std::sig_atomic_t gInterrupted = 0;
// Only stores the flag, which is all a handler may portably do with a volatile sig_atomic_t.
extern "C" void onSignal(int) { gInterrupted = 1; }

// Shared by every tile worker. The message is guarded by the mutex, while raised is atomic so that
// stop() can read it without locking.
struct Failure {
  std::mutex mutex;
  std::string message;
  std::atomic<bool> raised{false};

  void raise(const std::string& what) {
    std::lock_guard lock(mutex);
    // The first error wins; later errors from other threads are dropped, so the user sees the one
    // that stopped the run.
    if (message.empty()) message = what;
    raised = true;
  }
  bool stop() const { return raised || gInterrupted; }
};

// Draws and writes every tile into dir, spreading the tiles over the available cores.
bool writeTiles(const ChartRenderer& renderer, const Options& opt, const fs::path& dir, Failure& failure) {
  // Tiles are numbered row by row. For example, with 12 columns, i = 25 is column 1, row 2.
  const int total = opt.cols * opt.rows;
  std::atomic<int> next{0};
  const auto work = [&] {
    // The atomic post-increment hands each index to exactly one thread. After a failure or an
    // interrupt, the remaining indices are simply never drawn.
    for (int i = next++; i < total && !failure.stop(); i = next++) {
      const int col = i % opt.cols, row = i / opt.cols;
      const Canvas tile = renderer.renderTile(col, row);
      const pcx::IndexedImage image{tile.width, tile.height, tile.pixels, kPalette};
      const pcx::Status status = pcx::writeFile((dir / tileFileName(opt.name, col, row)).string(), image);
      if (!status.ok) failure.raise(status.error);
    }
  };
  // hardware_concurrency may report 0; the max turns that into 1.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Capped at the tile count and at 16. For example, 8 cores and 6 tiles give 6 threads: five in
  // the pool plus the calling thread, which runs work itself below.
  const int threads = std::clamp(static_cast<int>(cores), 1, std::min(total, 16));
  std::vector<std::jthread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // Destroying the jthreads joins them, so every write has finished and failure is final before it
  // is read.
  pool.clear();  // joins
  // An interrupt with no write error still counts as a failure, so the caller discards the staging
  // directory.
  if (gInterrupted && !failure.raised) failure.raise("interrupted");
  return !failure.raised;
}

// create_directories succeeds when the directory already exists. The is_directory check reports a
// path that exists as something else.
bool makeDirectory(const fs::path& path, std::string& error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    error = "cannot create directory " + path.string() + ": " + ec.message();
    return false;
  }
  if (!fs::is_directory(path, ec)) {
    error = path.string() + " is not a directory";
    return false;
  }
  return true;
}

// Staging and the tile directory are both under the output directory, so each rename replaces a
// same-named old tile in one step. It stops at the first error, and tiles already moved stay
// moved.
bool moveTiles(const Options& opt, const fs::path& from, const fs::path& to, std::string& error) {
  for (int row = 0; row < opt.rows; ++row) {
    for (int col = 0; col < opt.cols; ++col) {
      const std::string file = tileFileName(opt.name, col, row);
      std::error_code ec;
      fs::rename(from / file, to / file, ec);
      if (ec) {
        error = "cannot move " + (from / file).string() + " to " + to.string() + ": " + ec.message();
        return false;
      }
    }
  }
  return true;
}

// Returns 1 so callers can write "return fail(...)" as the exit status. main uses 2 for
// command-line errors.
int fail(const std::string& message) {
  std::fprintf(stderr, "mkchart: %s\n", message.c_str());
  return 1;
}

// The chart as one BSB file: bands of rows drawn and encoded on every core, then put
// together in order with the header and the row index, and written in one step.
int runKap(const Options& opt) {
  constexpr int kBandRows = 128;
  const fs::path dir(opt.dir);
  std::string error;
  if (!makeDirectory(dir, error)) return fail(error);
  // Handlers are installed only once the output directory exists.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  // Defaults to the tiled size. For example, 12 columns give 7680 pixels.
  const int width = opt.width > 0 ? opt.width : opt.cols * ChartLayout::kTileWidth;
  const int height = opt.height > 0 ? opt.height : opt.rows * ChartLayout::kTileHeight;
  const ChartRenderer renderer(ChartLayout{opt.cols, opt.rows, width, height}, opt.seed, opt.kapName);
  std::vector<kap::Rgb> palette;
  for (const pcx::Rgb& c : kPalette) palette.push_back({c.r, c.g, c.b});
  const int depth = kap::depthFor(static_cast<int>(palette.size()));

  // Ceiling division. For example, height 1000 gives 8 bands, and the last starts at row 896 with
  // 104 rows.
  const int bands = (height + kBandRows - 1) / kBandRows;
  // One slot per band, each written by a single thread, so no lock is needed. assemble then reads
  // the slots in band order.
  std::vector<kap::EncodedRows> encoded(static_cast<std::size_t>(bands));
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int b = next++; b < bands && !gInterrupted; b = next++) {
      const int top = b * kBandRows;
      Canvas band = renderer.render(0, top, width, std::min(kBandRows, height - top));
      for (std::uint8_t& p : band.pixels) ++p;  // the file's indices start at 1
      // top is passed so that the encoded rows carry their absolute row numbers.
      encoded[static_cast<std::size_t>(b)] = kap::encodeRows(top, width, band.pixels, depth, false);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = std::clamp(static_cast<int>(cores), 1, std::min(bands, 16));
  std::vector<std::jthread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  pool.clear();  // joins
  // Checked after the join. Bands already encoded are discarded and nothing is written.
  if (gInterrupted) return fail("interrupted");

  kap::Options options;
  options.name = opt.kapName;
  const std::vector<std::uint8_t> file =
      kap::assemble(kap::header(width, height, palette, depth, options), depth, encoded, options);
  const fs::path path = dir / (opt.kapName + ".KAP");
  if (const pcx::Status status = pcx::writeFileAtomically(path.string(), file); !status.ok)
    return fail(status.error);
  std::printf("%s: %d x %d pixels, %zu bytes in %s\n", opt.kapName.c_str(), width, height, file.size(),
              path.string().c_str());
  return 0;
}

int run(const Options& opt) {
  const fs::path dir(opt.dir);
  const fs::path headerDir = dir / "charthdr";
  const fs::path tileDir = dir / opt.name;
  // The leading dot hides the directory. The pid keeps concurrent runs into the same directory
  // apart.
  const fs::path staging = dir / ("." + opt.name + ".partial-" + std::to_string(::getpid()));
  std::string error;
  if (!makeDirectory(dir, error)) return fail(error);

  std::error_code ec;
  fs::remove_all(staging, ec);  // left by an earlier process that had the same pid
  // create_directory returns false when the path already exists, which gets its own message
  // because ec is then clear.
  if (!fs::create_directory(staging, ec) || ec)
    return fail("cannot write in " + dir.string() + ": " + (ec ? ec.message() : "staging directory exists"));
  // Errors while discarding are ignored, since a failure message is already on its way.
  const auto discardStaging = [&] { fs::remove_all(staging, ec); };

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const ChartLayout layout{opt.cols, opt.rows};
  const ChartRenderer renderer(layout, opt.seed, opt.name);
  Failure failure;
  if (!writeTiles(renderer, opt, staging, failure)) {
    discardStaging();
    return fail(failure.message);
  }
  // The final directories are created only after every tile is written, so a failed draw never
  // creates the tile directory.
  if (!makeDirectory(headerDir, error) || !makeDirectory(tileDir, error) || !moveTiles(opt, staging, tileDir, error)) {
    discardStaging();
    return fail(error);
  }
  discardStaging();

  const std::string last = tileDesignator(opt.cols - 1, opt.rows - 1);
  HeaderContent content;
  content.chartName = opt.name;
  content.cols = opt.cols;
  content.rows = opt.rows;
  content.description = "Synthetic chart " + opt.name + ", " + std::to_string(opt.cols) + " x " +
                        std::to_string(opt.rows) + " tiles, seed " + std::to_string(opt.seed);
  content.remark = "Generated by mkchart. Not for navigation.";
  // The header is written last, so its presence implies the tiles are already in place.
  const auto header = buildHeader(content);
  const fs::path headerPath = headerDir / (opt.name + ".HDR");
  if (const pcx::Status status = pcx::writeFileAtomically(headerPath.string(), header); !status.ok)
    return fail(status.error);

  std::printf("%s: %d x %d tiles A01..%s in %s, header %s\n", opt.name.c_str(), opt.cols, opt.rows, last.c_str(),
              tileDir.string().c_str(), headerPath.string().c_str());
  return 0;
}

}  // namespace
}  // namespace mkchart

int main(int argc, char** argv) {
  // The program name is excluded, as parseOptions expects.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const mkchart::ParsedOptions parsed = mkchart::parseOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "mkchart: %s\n%s", parsed.error.c_str(), mkchart::usage().c_str());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(mkchart::usage().c_str(), stdout);
    return 0;
  }
  // --kap skips the staging directory entirely; runKap writes its single file atomically.
  if (parsed.options->kap) return mkchart::runKap(*parsed.options);
  return mkchart::run(*parsed.options);
}
