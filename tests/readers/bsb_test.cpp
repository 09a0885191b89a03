// SPDX-License-Identifier: MIT
// ReadKAP against GDAL (gdal_translate, the reference decoder): the sample charts, charts
// from the KAP writer in every depth and variant, damaged copies of a sample; header edge
// cases as inline bytes; the band kept between windows, threads, and hostile sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <thread>

#include "bsb.h"
#include "bsb_support.h"
#include "system.h"
#include "zarn.h"
#include "allocation_probe.h"


namespace zarn_test {
namespace {

namespace fs = std::filesystem;
using BsbTest = NoLeakTest;

constexpr const char* kNoGdal = "gdal_translate or gdalinfo was not found";

std::string SamplePath(const std::string& relative) {
  return std::string(OV_SAMPLES_DIR) + "/" + relative;
}

std::vector<std::string> SampleCharts() {
  std::vector<std::string> names;
  const fs::path folder = SamplePath("bsb");
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && ext == ".kap") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool SameRgb(const RgbImage& a, const RgbImage& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// ---------------------------------------------------------------------------------
// The sample charts: every pixel, read in the overview's windows and in a viewer's.

class SampleChart : public BsbTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SampleChart, WindowsMatchGdal) {
  if (GdalTranslateProgram().empty()) GTEST_SKIP() << kNoGdal;
  const std::string path = SamplePath("bsb/" + GetParam());
  const std::optional<RgbImage> gdal = DecodeWithGdal(path);
  ASSERT_TRUE(gdal) << "GDAL reads every sample chart";
  EXPECT_GT(ExpectWindowsMatch(path, OverviewWindows(gdal->width, gdal->height), *gdal), 0);
  ExpectWindowsMatch(path, ViewerWindows(gdal->width, gdal->height), *gdal);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleChart, ::testing::ValuesIn(SampleCharts()),
                         [](const auto& info) {
                           std::string name = fs::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SampleChart);

TEST_F(BsbTest, SampleFolderHoldsCharts) {
  if (!fs::is_directory(SamplePath("bsb"))) GTEST_SKIP() << "no samples under " << OV_SAMPLES_DIR;
  EXPECT_FALSE(SampleCharts().empty());
}

// ---------------------------------------------------------------------------------
// What is not a chart, and what is not a call.

TEST_F(BsbTest, FilesThatAreNotChartsAreRefused) {
  TempDir dir;
  const struct {
    std::string path;
    std::int32_t code;
  } cases[] = {
      {SamplePath("bsb/12205.BSB"), ZR_EFORMAT},  // the chart's index of panels: text only
      {SamplePath("pcx/DARKSTAR.PCX"), ZR_EFORMAT},
      {SamplePath("drg/utmsmall.tif"), ZR_EFORMAT},
      {dir.Write("empty.kap", {}), ZR_ETRUNCATED},
      {dir.Write("text.kap", Bytes{'V', 'E', 'R', '/', '3', '\r', '\n'}), ZR_EFORMAT},
      {dir / "missing.kap", ZR_EOPEN},
      {dir.path(), ZR_EOPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path.rfind(OV_SAMPLES_DIR, 0) == 0 && !fs::exists(c.path)) continue;
    EXPECT_EQ(ReadKap(c.path, 0, 0, 640, 480).code, c.code);
  }
}

TEST_F(BsbTest, BadArgumentsAreRefused) {
  TempDir dir;
  const std::string chart = dir.Write("c.kap", WriteChart(50, 40, 3, {}, 1).file);
  EXPECT_EQ(ReadKAP(nullptr, 0, 0, 0, 0, 10, 10, 1), ZR_EARGUMENT);
  EXPECT_EQ(ReadKAP("", 0, 0, 0, 0, 10, 10, 1), ZR_EARGUMENT);
  for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {10, -32768}}) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    EXPECT_EQ(ReadKap(chart, 0, 0, w, h).code, ZR_EARGUMENT);
  }
  EXPECT_GT(ReadKap(chart, 0, 0, 1, 1).code, 0);
  // A window larger than a bitmap may be: refused before its memory is asked for.
  ResetLargestAllocation();
  EXPECT_EQ(ReadKap(chart, 0, 0, 32767, 32767).code, ZR_ETOOLARGE);
  EXPECT_LT(LargestAllocation(), std::size_t{16} << 20);
}

// The library carries its own copy of the table of phrases, beside ReadKAP.
TEST(BsbLibrary, ExportsReadKapAndZarnStrError) {
  std::string error;
  using StrErrorFn = const char* (*)(std::int32_t);
  const auto strError =
      reinterpret_cast<StrErrorFn>(platform::BindExport("libzarn322.so", "ZarnStrError", &error));
  ASSERT_NE(strError, nullptr) << error;
  EXPECT_STREQ(strError(ZR_ETRUNCATED), "truncated data");
  EXPECT_STREQ(strError(ZR_EFORMAT), "not a file of this format");
  EXPECT_NE(platform::BindExport("libzarn322.so", "ReadKAP", &error), nullptr) << error;
}

// ---------------------------------------------------------------------------------
// Charts from the writer, in every depth and variant: the reader shows what the writer
// was given, and so does GDAL, wherever GDAL reads the file.

enum class Gdal {
  Reads,
  Refuses,  // GDAL takes an ASCII depth byte only after junk bytes before 0x1A 0x00
  // GDAL refuses a file without a table whose last 4 bytes, read as a signed 32-bit
  // number, are not positive; we read it like any other file without a table.
  ReadsUnlessLastWordNotPositive,
};

struct WrittenVariant {
  const char* name;
  kap::Options options;
  bool indexed;  // the reader uses the file's table
  Gdal gdal;
};

kap::Options With(const std::function<void(kap::Options&)>& change) {
  kap::Options o;
  change(o);
  return o;
}

const WrittenVariant kVariants[] = {
    {"table", {}, true, Gdal::Reads},
    {"no_table", With([](auto& o) { o.table = kap::IndexTable::Omitted; }), false,
     Gdal::ReadsUnlessLastWordNotPositive},
    {"table_one_row_short", With([](auto& o) { o.table = kap::IndexTable::OneShort; }), true,
     Gdal::Reads},
    {"table_swapped", With([](auto& o) { o.table = kap::IndexTable::Swapped; }), false, Gdal::Reads},
    {"table_entry_shifted", With([](auto& o) { o.table = kap::IndexTable::Shifted; }), false,
     Gdal::Reads},
    {"table_pointer_past_end", With([](auto& o) { o.table = kap::IndexTable::BadPointer; }), false,
     Gdal::Reads},
    {"nos_form", With([](auto& o) { o.nosForm = true; }), true, Gdal::Reads},
    {"size_on_continuation", With([](auto& o) { o.sizeOnContinuation = true; }), true, Gdal::Reads},
    {"rows_from_zero", With([](auto& o) { o.zeroBasedRows = true; }), true, Gdal::Reads},
    {"rows_from_zero_no_table",
     With([](auto& o) {
       o.zeroBasedRows = true;
       o.table = kap::IndexTable::Omitted;
     }),
     false, Gdal::ReadsUnlessLastWordNotPositive},
    {"ascii_depth", With([](auto& o) { o.asciiDepth = true; }), true, Gdal::Refuses},
};

void PrintTo(const WrittenVariant& v, std::ostream* os) { *os << v.name; }

class WrittenChartTest : public BsbTest,
                         public ::testing::WithParamInterface<std::tuple<int, WrittenVariant>> {
 protected:
  TempDir dir_;
};

bool LastWordPositive(const Bytes& file) {
  const std::size_t n = file.size();
  const auto word = static_cast<std::int32_t>(std::uint32_t{file[n - 4]} << 24 | std::uint32_t{file[n - 3]} << 16 |
                                              std::uint32_t{file[n - 2]} << 8 | file[n - 1]);
  return word > 0;
}

// 701 x 523: the viewer's 640 x 480 windows cross every edge, one overview window holds
// it all, and row numbers need two bytes from row 128 on.
TEST_P(WrittenChartTest, ReadsWhatTheWriterWrote) {
  const auto& [depth, variant] = GetParam();
  const int width = 701, height = 523;
  const WrittenChart chart = WriteChart(width, height, depth, variant.options,
                                        static_cast<std::uint32_t>(depth * 131 + std::strlen(variant.name)),
                                        /*withZero=*/true);
  ASSERT_FALSE(chart.file.empty());
  const std::string path = dir_.Write(variant.options.nosForm ? "chart.nos" : "chart.kap", chart.file);
  const bool oneShort = variant.options.table == kap::IndexTable::OneShort;
  const RgbImage expected = ExpectedRgb(chart, oneShort ? height - 1 : height);

  zarn::bsb::MemorySource memory(chart.file);
  zarn::bsb::Chart opened;
  ASSERT_EQ(opened.Open(memory), zarn::kOk);
  EXPECT_EQ(opened.indexed(), variant.indexed);
  EXPECT_EQ(opened.header().depth, depth);
  EXPECT_EQ(opened.height(), expected.height);

  ExpectWindowsMatch(path, OverviewWindows(width, height), expected);
  ExpectWindowsMatch(path, ViewerWindows(width, height), expected);

  if (GdalTranslateProgram().empty()) return;
  const std::optional<RgbImage> gdal = DecodeWithGdal(path);
  const bool gdalShouldRead = variant.gdal == Gdal::Reads ||
                              (variant.gdal == Gdal::ReadsUnlessLastWordNotPositive && LastWordPositive(chart.file));
  ASSERT_EQ(gdal.has_value(), gdalShouldRead);
  if (gdal) {
    EXPECT_TRUE(SameRgb(*gdal, expected)) << "GDAL reads another picture than the writer wrote";
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, WrittenChartTest,
                         ::testing::Combine(::testing::Range(1, 8), ::testing::ValuesIn(kVariants)),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + std::string("_depth") +
                                  std::to_string(std::get<0>(info.param));
                         });

// ---------------------------------------------------------------------------------
// Damaged copies of a real chart. Each window reads exactly as GDAL reads it, or fails
// where GDAL fails; on top, each damage has the outcome bsb.h promises.

struct RowMap {
  std::vector<std::uint64_t> starts;  // from the file's own table
  std::uint64_t table = 0;
  std::uint64_t ctrlZ = 0;
  int depth = 0;
};

RowMap MapRows(const Bytes& file) {
  RowMap map;
  const std::size_t n = file.size();
  map.table = std::uint64_t{file[n - 4]} << 24 | std::uint64_t{file[n - 3]} << 16 |
              std::uint64_t{file[n - 2]} << 8 | file[n - 1];
  for (std::uint64_t at = map.table; at + 4 < n; at += 4)
    map.starts.push_back(std::uint64_t{file[at]} << 24 | std::uint64_t{file[at + 1]} << 16 |
                         std::uint64_t{file[at + 2]} << 8 | file[at + 3]);
  map.ctrlZ = static_cast<std::uint64_t>(std::find(file.begin(), file.end(), 0x1A) - file.begin());
  map.depth = file[map.ctrlZ + 2];
  return map;
}

// Offsets where a run of row `row` begins, past its number.
std::vector<std::uint64_t> RunStarts(const Bytes& file, const RowMap& map, int row) {
  std::uint64_t at = map.starts[row];
  while (file[at] & 0x80) ++at;
  ++at;
  std::vector<std::uint64_t> runs;
  while (file[at] != 0) {
    runs.push_back(at);
    while (file[at] & 0x80) ++at;
    ++at;
  }
  return runs;
}

enum class Outcome {
  Whole,    // every window as the undamaged chart (its first `rows` rows)
  TopRows,  // windows above row `rows` as the undamaged chart, the others `code`
  Nothing,  // every window `code`
  AsGdal,   // only the rule that holds for all
};

struct Damage {
  const char* name;
  std::function<Bytes(const Bytes&, const RowMap&)> make;
  Outcome outcome;
  int rows;  // Whole, TopRows
  std::int32_t code;
};

Bytes Cut(const Bytes& file, std::uint64_t size) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)); }

constexpr int kCutRow = 600;

const Damage kDamages[] = {
    {"cut_in_header_before_size", [](const Bytes& f, const RowMap&) { return Cut(f, 40); },
     Outcome::Nothing, 0, ZR_EFORMAT},
    {"cut_in_header_after_size",
     [](const Bytes& f, const RowMap& m) { return Cut(f, m.ctrlZ - 10); }, Outcome::Nothing, 0,
     ZR_ETRUNCATED},
    {"cut_after_ctrl_z", [](const Bytes& f, const RowMap& m) { return Cut(f, m.ctrlZ + 1); },
     Outcome::Nothing, 0, ZR_ETRUNCATED},
    {"cut_before_depth", [](const Bytes& f, const RowMap& m) { return Cut(f, m.ctrlZ + 2); },
     Outcome::Nothing, 0, ZR_ETRUNCATED},
    {"cut_at_a_row_start", [](const Bytes& f, const RowMap& m) { return Cut(f, m.starts[kCutRow]); },
     Outcome::TopRows, kCutRow, ZR_ETRUNCATED},
    {"cut_mid_row",
     [](const Bytes& f, const RowMap& m) {
       return Cut(f, (m.starts[kCutRow] + m.starts[kCutRow + 1]) / 2);
     },
     Outcome::TopRows, kCutRow, ZR_ETRUNCATED},
    {"cut_in_table", [](const Bytes& f, const RowMap& m) { return Cut(f, m.table + 4 * 100 + 2); },
     Outcome::Whole, -1, 0},
    {"table_pointer_cut_off", [](const Bytes& f, const RowMap&) { return Cut(f, f.size() - 4); },
     Outcome::Whole, -1, 0},
    {"last_row_and_its_entry_dropped",
     [](const Bytes& f, const RowMap& m) {
       Bytes b = Cut(f, m.starts.back());
       const auto table = static_cast<std::uint32_t>(b.size());
       b.insert(b.end(), f.begin() + static_cast<std::ptrdiff_t>(m.table),
                f.begin() + static_cast<std::ptrdiff_t>(m.table + 4 * (m.starts.size() - 1)));
       for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(table >> s));
       return b;
     },
     Outcome::Whole, -2, 0},
    {"zero_inserted_mid_row",
     [](const Bytes& f, const RowMap& m) {
       const auto runs = RunStarts(f, m, 400);
       Bytes b = f;
       b.insert(b.begin() + static_cast<std::ptrdiff_t>(runs[runs.size() / 2]), 0x00);
       return b;
     },
     Outcome::Whole, -1, 0},
    // The same in a file whose table was written after the stray byte: the rows below
    // start one byte later, and their entries say so.
    {"zero_inserted_mid_row_table_rewritten",
     [](const Bytes& f, const RowMap& m) {
       const auto runs = RunStarts(f, m, 400);
       Bytes b(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(m.table));
       b.insert(b.begin() + static_cast<std::ptrdiff_t>(runs[runs.size() / 2]), 0x00);
       const auto put32 = [&](std::uint64_t v) {
         for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
       };
       const std::uint64_t table = b.size();
       for (std::size_t r = 0; r < m.starts.size(); ++r) put32(m.starts[r] + (r > 400 ? 1 : 0));
       put32(table);
       return b;
     },
     Outcome::Whole, -1, 0},
    // Entries one byte early for the rows below the stray byte: each points at the 0x00
    // that ends the row above, which the row number's reading skips.
    {"zero_inserted_mid_row_table_not_rewritten",
     [](const Bytes& f, const RowMap& m) {
       const auto runs = RunStarts(f, m, 400);
       Bytes b = f;
       b.insert(b.begin() + static_cast<std::ptrdiff_t>(runs[runs.size() / 2]), 0x00);
       const std::uint64_t table = m.table + 1;
       for (int s = 24, i = 4; s >= 0; s -= 8, --i) b[b.size() - i] = static_cast<std::uint8_t>(table >> s);
       return b;
     },
     Outcome::Whole, -1, 0},
    {"row_number_damaged",
     [](const Bytes& f, const RowMap& m) {
       Bytes b = f;
       b[m.starts[500]] ^= 0xFF;
       return b;
     },
     Outcome::TopRows, 500, ZR_ECORRUPT},
    {"run_bytes_flipped",
     [](const Bytes& f, const RowMap& m) {
       Bytes b = f;
       for (const int row : {300, 301, 700}) {
         const auto runs = RunStarts(f, m, row);
         b[runs[runs.size() / 3]] ^= 0x5A;
         b[runs[runs.size() / 2]] ^= 0xA5;
       }
       return b;
     },
     Outcome::AsGdal, 0, 0},
    {"runs_cut_from_a_row",
     [](const Bytes& f, const RowMap& m) {
       const auto runs = RunStarts(f, m, 900);
       Bytes b = f;
       b.erase(b.begin() + static_cast<std::ptrdiff_t>(runs[runs.size() / 2]),
               b.begin() + static_cast<std::ptrdiff_t>(runs[runs.size() / 2 + 3]));
       return b;
     },
     Outcome::AsGdal, 0, 0},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedSample : public BsbTest, public ::testing::WithParamInterface<Damage> {};

// GDAL's reading of the window's part inside the chart, or nullopt where it fails.
std::optional<RgbImage> GdalWindow(const std::string& path, const SourceWindow& win, int width, int height) {
  const int x0 = std::max(win.x, 0), y0 = std::max(win.y, 0);
  const int x1 = std::min(win.x + win.w, width), y1 = std::min(win.y + win.h, height);
  return DecodeWithGdal(path, SourceWindow{x0, y0, x1 - x0, y1 - y0});
}

TEST_P(DamagedSample, ReadsAsGdalOrFails) {
  const Damage& damage = GetParam();
  const std::string original = SamplePath("bsb/12205_12.KAP");
  if (!fs::exists(original)) GTEST_SKIP() << "sample missing: " << original;
  if (GdalTranslateProgram().empty() || GdalInfoProgram().empty()) GTEST_SKIP() << kNoGdal;
  static const std::optional<RgbImage> sound = DecodeWithGdal(original);
  ASSERT_TRUE(sound);
  const Bytes file = ReadFileBytes(original);
  const RowMap map = MapRows(file);
  ASSERT_EQ(map.starts.size(), static_cast<std::size_t>(sound->height));

  TempDir dir;
  const std::string path = dir.Write("damaged.kap", damage.make(file, map));
  const int width = sound->width, height = sound->height;
  RgbImage whole = *sound;
  if (damage.outcome == Outcome::Whole && damage.rows < 0) whole.height = height + 1 + damage.rows;
  // GDAL's size of the damaged chart: one row less when what is left of the table looks
  // like a table one entry short.
  const std::optional<std::pair<int, int>> gdalSize = GdalSize(path);
  const int gdalHeight = gdalSize ? gdalSize->second : height;

  std::vector<SourceWindow> windows = OverviewWindows(width, height);
  for (const SourceWindow& w : ViewerWindows(width, height)) windows.push_back(w);
  for (const SourceWindow& win : windows) {
    SCOPED_TRACE(::testing::Message() << "window " << win.w << "x" << win.h << " at " << win.x << "," << win.y);
    const Decoded ours = ReadKap(path, win.x, win.y, win.w, win.h);
    const bool touchesChart = win.x < width && win.y < height && win.x + win.w > 0 && win.y + win.h > 0;
    const int lastRow = std::min(win.y + win.h, height) - 1;
    std::string detail;
    switch (damage.outcome) {
      case Outcome::Whole:
        ASSERT_GT(ours.code, 0) << ZarnStrError(ours.code);
        EXPECT_EQ(CountWindowMismatches(*ours.bitmap, win.x, win.y, whole, &detail), 0) << detail;
        break;
      case Outcome::TopRows:
        if (!touchesChart || lastRow < damage.rows) {
          ASSERT_GT(ours.code, 0) << ZarnStrError(ours.code);
          EXPECT_EQ(CountWindowMismatches(*ours.bitmap, win.x, win.y, whole, &detail), 0) << detail;
        } else {
          EXPECT_EQ(ours.code, damage.code) << ZarnStrError(ours.code);
        }
        break;
      case Outcome::Nothing:
        EXPECT_EQ(ours.code, damage.code) << ZarnStrError(ours.code);
        break;
      case Outcome::AsGdal:
        break;
    }
    // The rule for every damage: GDAL's pixels, or a failure where GDAL fails too.
    if (!touchesChart || damage.outcome == Outcome::Nothing) continue;
    if (!gdalSize) {
      // GDAL does not open the file at all: it takes the last 4 bytes of a file without a
      // table as a table's offset and gives up when that is not positive.
      EXPECT_FALSE(LastWordPositive(ReadFileBytes(path))) << "GDAL cannot open the file";
      continue;
    }
    const std::optional<RgbImage> gdal = GdalWindow(path, win, width, gdalHeight);
    if (ours.code <= 0) {
      EXPECT_FALSE(gdal) << "refused a window that GDAL reads: " << ZarnStrError(ours.code);
      continue;
    }
    ASSERT_TRUE(gdal) << "read a window that GDAL cannot read";
    // The part inside the chart against GDAL's window, placed where it lies.
    RgbImage placed{width, height, Bytes(static_cast<std::size_t>(width) * height * 3, 0)};
    const int x0 = std::max(win.x, 0), y0 = std::max(win.y, 0);
    for (int r = 0; r < gdal->height; ++r)
      std::memcpy(&placed.rgb[(static_cast<std::size_t>(y0 + r) * width + x0) * 3],
                  &gdal->rgb[static_cast<std::size_t>(r) * gdal->width * 3],
                  static_cast<std::size_t>(gdal->width) * 3);
    placed.height = gdalHeight;
    EXPECT_EQ(CountWindowMismatches(*ours.bitmap, win.x, win.y, placed, &detail), 0) << detail;
  }
}

INSTANTIATE_TEST_SUITE_P(Sample12205_12, DamagedSample, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Headers and rows as inline bytes: a 4 x 2 chart at depth 3.

// Row 1: three pixels of index 2, one of index 5. Row 2: one run byte that is 0x1A
// (index 1, eleven pixels: cut at the width).
const std::string kRows = std::string("\x01\x22\x50\x00", 4) + std::string("\x02\x1a\x00", 3);
const std::string kColours = "RGB/1,10,20,30\r\nRGB/2,200,0,0\r\nRGB/5,0,0,250\r\n";
const std::string kData = std::string("\x1a\x00\x03", 3) + kRows;

struct InlineCase {
  const char* name;
  std::string bytes;
  std::int32_t code;  // kOk: reads as the 4 x 2 chart
};

std::string Kap(const std::string& sizeRecord, const std::string& data = kData) {
  return "VER/3.0\r\n" + sizeRecord + "\r\n" + kColours + "IFM/3\r\n" + data;
}

std::vector<InlineCase> InlineCases() {
  std::string no1 = Kap("NOS/NA=T,RA=0,0,4,2");
  for (char& c : no1) c = static_cast<char>(c + 9);
  return {
      {"kap_form", Kap("BSB/NA=T,NU=1,RA=4,2,DU=254"), zarn::kOk},
      {"lf_line_ends", "VER/3.0\nBSB/NA=T,RA=4,2\nRGB/1,10,20,30\nRGB/2,200,0,0\nRGB/5,0,0,250\n" + kData,
       zarn::kOk},
      {"records_in_lower_case", "bsb/NA=T,ra=4,2\r\nrgb/1,10,20,30\r\nrgb/2,200,0,0\r\nrgb/5,0,0,250\r\n" + kData,
       zarn::kOk},
      {"size_on_a_continuation_line", Kap("BSB/NA=T,NU=1\r\n    RA=4,2,DU=254"), zarn::kOk},
      {"size_after_a_trailing_comma", Kap("BSB/NA=T,NU=1,\r\n  RA=4,2"), zarn::kOk},
      {"nos_form", Kap("NOS/NA=T,RA=0,0,4,2,DA=19970101,DU=254"), zarn::kOk},
      // What follows the Ctrl-Z is raster, even where it reads as a record.
      {"ctrl_z_ends_the_text", Kap("BSB/NA=T,RA=4,2", kData + "\r\nBSB/NA=X,RA=9,9\r\n"), zarn::kOk},
      {"junk_before_the_data", Kap("BSB/RA=4,2", "\x1a\r\n\x1a" + kData), zarn::kOk},
      {"depth_as_ascii_digit", Kap("BSB/RA=4,2", std::string("\x1a\x00", 2) + "3" + kRows), zarn::kOk},
      {"rows_numbered_from_zero",
       Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x00\x22\x50\x00\x01\x1a\x00", 10)), zarn::kOk},
      {"zeros_between_rows",
       Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x01\x22\x50\x00\x00\x00\x02\x1a\x00", 12)), zarn::kOk},
      {"row_one_pixel_short_ends_in_index_0",
       Kap("BSB/RA=5,2", std::string("\x1a\x00\x03\x01\x22\x50\x00\x02\x1a\x00", 10)), zarn::kOk},
      {"no_chart_record", "VER/3.0\r\n" + kColours + kData, ZR_EFORMAT},
      {"no_size", Kap("BSB/NA=T,NU=1"), ZR_ECORRUPT},
      {"size_without_height", Kap("BSB/NA=T,RA=4"), ZR_ECORRUPT},
      {"nos_size_short", Kap("NOS/NA=T,RA=0,0,4"), ZR_ECORRUPT},
      {"no_colours", "BSB/RA=4,2\r\n" + kData, ZR_ECORRUPT},
      {"colour_index_300", Kap("BSB/RA=4,2\r\nRGB/300,1,2,3"), ZR_ECORRUPT},
      {"depth_0", Kap("BSB/RA=4,2", std::string("\x1a\x00\x00", 3) + kRows), ZR_ECORRUPT},
      {"depth_8", Kap("BSB/RA=4,2", std::string("\x1a\x00\x08", 3) + kRows), ZR_ECORRUPT},
      {"no_pair_after_ctrl_z", Kap("BSB/RA=4,2", "\x1a" + std::string(150, '\x1a') + kRows), ZR_ECORRUPT},
      {"width_0", Kap("BSB/RA=0,2"), ZR_ECORRUPT},
      {"negative_width", Kap("BSB/RA=-4,2"), ZR_ECORRUPT},
      {"width_70000", Kap("BSB/RA=70000,2"), ZR_ETOOLARGE},
      {"no1_file", no1, ZR_EUNSUPPORTED},
      {"text_cut_before_ctrl_z", "VER/3.0\r\nBSB/RA=4,2\r\n" + kColours, ZR_ETRUNCATED},
      {"row_number_wrong", Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x07\x22\x50\x00", 7)), ZR_ECORRUPT},
      {"run_count_past_2_to_31",
       Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x01\xaf\xff\xff\xff\xff\x7f\x00\x02\x1a\x00", 14)),
       ZR_ECORRUPT},
      {"last_row_cut", Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x01\x22\x50\x00\x02", 8)), ZR_ETRUNCATED},
      // Whole without the 0x00 that should close it: its pixels are all there.
      {"last_row_without_its_end", Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x01\x22\x50\x00\x02\x1a", 9)),
       zarn::kOk},
  };
}

// The pixels a reading case shows in the window (-1, -1, 7, 4): a white frame around the
// chart. The 5-wide case has a pixel of index 0, shown in index 1's colour.
TEST_F(BsbTest, InlineHeadersAndRows) {
  TempDir dir;
  const gdi::Pixel white = gdi::White, c1 = gdi::MakePixel(10, 20, 30), c2 = gdi::MakePixel(200, 0, 0),
                   c5 = gdi::MakePixel(0, 0, 250);
  for (const InlineCase& c : InlineCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("case.kap", Bytes(c.bytes.begin(), c.bytes.end()));
    const Decoded d = ReadKap(path, -1, -1, 7, 4);
    if (c.code != zarn::kOk) {
      EXPECT_EQ(d.code, c.code) << ZarnStrError(d.code);
      continue;
    }
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    const bool wide = std::string(c.name).find("one_pixel_short") != std::string::npos;
    const std::vector<std::vector<gdi::Pixel>> want = {
        {white, white, white, white, white, white, white},
        {white, c2, c2, c2, c5, wide ? c1 : white, white},
        {white, c1, c1, c1, c1, wide ? c1 : white, white},
        {white, white, white, white, white, white, white},
    };
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(d.bitmap->at(x, y), want[y][x]) << "at " << x - 1 << "," << y - 1;
  }
}

// With a table, the last row ends where the table begins: a last row short of its width
// there is corrupt (GDAL would read the table's bytes as runs); the rows above it read.
TEST_F(BsbTest, LastRowShortBeforeTheTableIsCorrupt) {
  TempDir dir;
  std::string bytes = Kap("BSB/RA=4,2", std::string("\x1a\x00\x03", 3));
  const auto put32 = [&](std::size_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>(v >> s & 0xFF);
  };
  const std::size_t row0 = bytes.size();
  bytes += std::string("\x01\x22\x50\x00", 4);
  const std::size_t row1 = bytes.size();
  bytes += std::string("\x02\x11\x00", 3);  // two pixels of index 1, two short
  const std::size_t table = bytes.size();
  put32(row0);
  put32(row1);
  put32(table);
  const std::string path = dir.Write("short.kap", Bytes(bytes.begin(), bytes.end()));
  zarn::bsb::MemorySource memory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  zarn::bsb::Chart chart;
  ASSERT_EQ(chart.Open(memory), zarn::kOk);
  EXPECT_TRUE(chart.indexed());
  EXPECT_GT(ReadKap(path, 0, 0, 4, 1).code, 0);
  EXPECT_EQ(ReadKap(path, 0, 0, 4, 2).code, ZR_ECORRUPT);
}

// A row broken by two million stray 0x00 bytes, in a file without a table: after each
// one the reader looks for the next row's number, and every look lands on the same byte
// after the stretch. Read once, not once for each of its bytes, the stretch costs no
// more than its length; the row reads whole.
TEST_F(BsbTest, LongStretchOfZerosInARowIsReadOnce) {
  TempDir dir;
  const std::string bytes = Kap("BSB/RA=4,2", std::string("\x1a\x00\x03\x01\x11", 5) +
                                                  std::string(std::size_t{2} << 20, '\0') +
                                                  std::string("\x1a\x00\x02\x1a\x00", 5));
  const std::string path = dir.Write("zeros.kap", Bytes(bytes.begin(), bytes.end()));
  const Decoded d = ReadKap(path, 0, 0, 4, 2);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.bitmap->at(x, y), gdi::MakePixel(10, 20, 30)) << x << "," << y;
}

// A header promising 32767 x 32767 pixels over a file of a few hundred bytes: refused
// by the rows that are missing, after little memory, wherever the window lies.
TEST_F(BsbTest, HugeSizeOnATinyFileCostsLittleMemory) {
  TempDir dir;
  const std::string bytes = Kap("BSB/NA=T,RA=32767,32767");
  const std::string path = dir.Write("huge.kap", Bytes(bytes.begin(), bytes.end()));
  for (const SourceWindow& win : {SourceWindow{0, 0, 2560, 1920}, SourceWindow{30000, 30000, 2560, 1920},
                                  SourceWindow{0, 1, 640, 480}}) {
    SCOPED_TRACE(::testing::Message() << "window at " << win.x << "," << win.y);
    ResetLargestAllocation();
    EXPECT_EQ(ReadKap(path, win.x, win.y, win.w, win.h).code, ZR_ETRUNCATED);
    EXPECT_LE(LargestAllocation(), static_cast<std::size_t>(win.w) * win.h + (std::size_t{1} << 20));
  }
  // The first row reads: the second row's number closes it. The second is short of its
  // width and nothing follows it, so it is not whole.
  EXPECT_GT(ReadKap(path, 0, 0, 4, 1).code, 0);
  EXPECT_EQ(ReadKap(path, 0, 1, 4, 1).code, ZR_ETRUNCATED);
}

// ---------------------------------------------------------------------------------
// The band kept between windows.

// Counts the bytes a source hands out.
class CountingSource : public zarn::bsb::Source {
 public:
  explicit CountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
  std::uint64_t size() const override { return inner_.size(); }
  zarn::Code Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) override {
    const zarn::Code code = inner_.Read(offset, dest, got);
    bytes += got;
    return code;
  }
  std::uint64_t bytes = 0;

 private:
  zarn::bsb::MemorySource inner_;
};

// The overview's windows of one row of windows share their rows: over all of them each
// row is read once, with or without an index table.
TEST_F(BsbTest, OverviewWindowsReadEachRowOnce) {
  for (const auto table : {kap::IndexTable::Written, kap::IndexTable::Omitted}) {
    SCOPED_TRACE(table == kap::IndexTable::Written ? "table" : "no table");
    kap::Options options;
    options.table = table;
    const WrittenChart written = WriteChart(7000, 4100, 4, options, 5);
    CountingSource source(written.file);
    zarn::bsb::Chart chart;
    ASSERT_EQ(chart.Open(source), zarn::kOk);
    source.bytes = 0;
    const RgbImage expected = ExpectedRgb(written, written.height);
    for (const SourceWindow& win : OverviewWindows(7000, 4100)) {
      std::unique_ptr<gdi::Bitmap> bitmap;
      ASSERT_EQ(chart.ReadWindow(source, win.x, win.y, win.w, win.h, bitmap), zarn::kOk);
      std::string detail;
      EXPECT_EQ(CountWindowMismatches(*bitmap, win.x, win.y, expected, &detail), 0) << detail;
    }
    // 3 windows across, 3 down: without the band each row would be read three times.
    const std::uint64_t raster = written.file.size() - chart.header().rasterStart;
    EXPECT_LT(source.bytes, raster + raster / 4) << "of " << raster << " bytes of raster";
  }
}

// A viewer scrolls up and down, and jumps: every window reads the same whatever came
// before it, rows kept from the last band included.
TEST_F(BsbTest, WindowsInAnyOrderReadTheSame) {
  TempDir dir;
  for (const auto table : {kap::IndexTable::Written, kap::IndexTable::Omitted}) {
    SCOPED_TRACE(table == kap::IndexTable::Written ? "table" : "no table");
    kap::Options options;
    options.table = table;
    const WrittenChart written = WriteChart(1900, 2300, 5, options, 8);
    const std::string path = dir.Write("scroll.kap", written.file);
    const RgbImage expected = ExpectedRgb(written, written.height);
    std::vector<SourceWindow> windows;
    for (const int y : {0, 300, 150, 149, 1000, 1479, 1999, 1800, 2200, 0, 2299, 640})
      windows.push_back({(y * 7) % 1500 - 100, y, 640, 480});
    ExpectWindowsMatch(path, windows, expected);
  }
}

// A window whose rows would take more than the band may hold is decoded row by row.
TEST_F(BsbTest, WindowsTallerThanTheBandAreDecodedDirectly) {
  const int width = 65535, height = 1100;
  std::vector<kap::Rgb> palette = ChartPalette(7, 3);
  const auto index = [](int x, int y) { return static_cast<std::uint8_t>(1 + (x / 5000 + y / 100) % 7); };
  kap::EncodedRows rows;
  std::vector<std::uint8_t> line(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) line[x] = index(x, y);
    rows.starts.push_back(rows.bytes.size());
    kap::encodeRow(y, line, 3, false, rows.bytes);
  }
  const kap::Options options;
  const auto file = kap::assemble(kap::header(width, height, palette, 3, options), 3, {&rows, 1}, options);
  zarn::bsb::MemorySource source(file);
  zarn::bsb::Chart chart;
  ASSERT_EQ(chart.Open(source), zarn::kOk);
  ASSERT_GT(std::size_t{width} * height, zarn::bsb::kBandBytes);
  for (const SourceWindow& win : {SourceWindow{64900, 0, 700, 1100}, SourceWindow{-5, -3, 640, 1103}}) {
    SCOPED_TRACE(::testing::Message() << "window at " << win.x << "," << win.y);
    std::unique_ptr<gdi::Bitmap> bitmap;
    ASSERT_EQ(chart.ReadWindow(source, win.x, win.y, win.w, win.h, bitmap), zarn::kOk);
    EXPECT_EQ(chart.bandRows(), 0);
    int wrong = 0;
    for (int r = 0; r < win.h; ++r)
      for (int c = 0; c < win.w; ++c) {
        const int x = win.x + c, y = win.y + r;
        const bool inside = x >= 0 && y >= 0 && x < width && y < height;
        const kap::Rgb k = inside ? palette[index(x, y) - 1] : kap::Rgb{255, 255, 255};
        wrong += bitmap->at(c, r) != gdi::MakePixel(k.r, k.g, k.b);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A file rewritten or replaced under the same name is read afresh.
TEST_F(BsbTest, ChangedFileIsReadAfresh) {
  TempDir dir;
  const std::string path = dir / "chart.kap";
  const WrittenChart a = WriteChart(300, 200, 4, {}, 1), b = WriteChart(300, 200, 4, {}, 2);
  const auto expectReads = [&](const WrittenChart& chart) {
    const Decoded d = ReadKap(path, 0, 0, 300, 200);
    ASSERT_GT(d.code, 0);
    std::string detail;
    EXPECT_EQ(CountWindowMismatches(*d.bitmap, 0, 0, ExpectedRgb(chart, 200), &detail), 0) << detail;
  };
  dir.Write("chart.kap", a.file);
  expectReads(a);
  // Replaced: another file under the name.
  dir.Write("new.kap", b.file);
  fs::rename(dir / "new.kap", path);
  expectReads(b);
  // Rewritten in place to the same size, then its time set apart from the last one.
  Bytes same = a.file;
  same.resize(b.file.size(), 0);
  dir.Write("chart.kap", same);
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const Decoded d = ReadKap(path, 0, 0, 300, 200);
  ASSERT_GT(d.code, 0);
  std::string detail;
  EXPECT_EQ(CountWindowMismatches(*d.bitmap, 0, 0, ExpectedRgb(a, 200), &detail), 0) << detail;
}

// ---------------------------------------------------------------------------------
// Threads.

// Several threads reading different charts at once, each going from chart to chart,
// see what one thread sees.
TEST_F(BsbTest, ThreadsAgreeWithOneThread) {
  TempDir dir;
  struct Case {
    std::string path;
    std::vector<SourceWindow> windows;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 4; ++i) {
    kap::Options options;
    options.table = i % 2 ? kap::IndexTable::Omitted : kap::IndexTable::Written;
    const int width = 1700 + 300 * i, height = 2100 - 200 * i;
    const WrittenChart chart = WriteChart(width, height, 3 + i, options, 40 + i);
    Case c{dir.Write("chart" + std::to_string(i) + ".kap", chart.file), OverviewWindows(width, height)};
    for (const SourceWindow& w : ViewerWindows(width, height)) c.windows.push_back(w);
    cases.push_back(std::move(c));
  }
  // A window's pixels with its palette, as one string to compare.
  const auto read = [](const std::string& path, const SourceWindow& w) {
    const Decoded d = ReadKap(path, w.x, w.y, w.w, w.h);
    if (!d.bitmap) return "error " + std::to_string(d.code);
    std::string s(reinterpret_cast<const char*>(d.bitmap->bits.data()), d.bitmap->bits.size());
    s.append(reinterpret_cast<const char*>(d.bitmap->palette.data()), sizeof d.bitmap->palette);
    return s;
  };
  std::vector<std::vector<std::string>> alone(cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c)
    for (const SourceWindow& w : cases[c].windows) alone[c].push_back(read(cases[c].path, w));

  constexpr int kThreads = 4, kRounds = 3;
  std::atomic<int> differences{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round)
          for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t c = (t + k + round) % cases.size();
            for (std::size_t w = 0; w < cases[c].windows.size(); ++w)
              if (read(cases[c].path, cases[c].windows[w]) != alone[c][w]) ++differences;
          }
      });
    }
  }
  EXPECT_EQ(differences.load(), 0);
}

}  // namespace
}  // namespace zarn_test
