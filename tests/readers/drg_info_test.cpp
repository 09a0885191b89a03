// SPDX-License-Identifier: MIT
// ReadDRGInfo and ReadDRGInfoS against GDAL: the sample GeoTIFFs and GeoTIFFs that
// gdal_create and gdal_translate write here, with gdaltransform as the reference for
// the corner coordinates (it prints 15 significant digits: better than 1e-12 degrees).
// Tests that need a missing tool or the missing samples folder skip.
#include "drg_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "temp_dir.h"
#include "zarn.h"

namespace {

namespace fs = std::filesystem;
using testcmd::RunCommand;
using testcmd::ShellQuote;

const std::string kSamples = OV_SAMPLES_DIR;
const std::string kGdalCreate = OV_GDAL_CREATE;
const std::string kGdalTranslate = OV_GDAL_TRANSLATE;
const std::string kGdalInfo = OV_GDALINFO;
const std::string kGdalTransform = OV_GDALTRANSFORM;

// The reference comparison's tolerance in degrees; the report of each run says how
// close it came.
constexpr double kDegreeTolerance = 1e-8;


void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ReadDRGInfo into a record full of garbage, so an unwritten byte shows.
ZarnDrgRecord Read(const std::string& path, std::int32_t* code = nullptr) {
  ZarnDrgRecord record;
  std::memset(&record, 0xCD, sizeof record);
  const std::int32_t result = ReadDRGInfo(&record, path.c_str(), 0, 0);
  if (code) *code = result;
  return record;
}

std::string Text(const char* field, std::size_t n) { return std::string(field, n); }
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}

// The record's doubles sit on 4-byte boundaries: compared by value, never bound to a
// reference.
double Value(double d) { return d; }

std::string Padded(std::string text, std::size_t n) {
  text.resize(n, ' ');
  return text;
}

// Every numeric byte from Reserved to Zone is zero.
bool GeoFieldsZero(const ZarnDrgRecord& r) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  return std::all_of(bytes + 12, bytes + 104, [](unsigned char b) { return b == 0; });
}

std::string Describe(const ZarnDrgRecord& r) {
  std::ostringstream out;
  out.precision(15);
  out << "Status " << r.Status << ", " << r.Width << "x" << r.Height << ", A " << r.LatA << " "
      << r.LonA << ", B " << r.LatB << " " << r.LonB << ", N/E " << r.North << " " << r.East
      << ", Zone " << r.Zone << ", Datum '" << Text(r.Datum) << "', Desc '" << Text(r.Desc)
      << "', Date '" << Text(r.Date) << "'";
  return out.str();
}

// ---- GDAL as the reference ----------------------------------------------------------

struct Point {
  double x = 0, y = 0;
};

// gdaltransform of the centres of the upper-left and lower-right pixels, into `srs`
// (lon/lat) or, with `srs` empty, into the file's own coordinates.
std::optional<std::array<Point, 2>> GdalCorners(const std::string& file, const std::string& srs,
                                                int width, int height) {
  std::ostringstream input;
  input.precision(17);
  input << "0.5 0.5\\n" << width - 0.5 << " " << height - 0.5 << "\\n";
  std::string command = "printf '" + input.str() + "' | " + ShellQuote(kGdalTransform);
  if (!srs.empty()) command += " -t_srs " + ShellQuote(srs);
  command += " " + ShellQuote(file) + " 2>/dev/null";
  const auto result = RunCommand(command);
  if (result.exitCode != 0) return std::nullopt;
  std::istringstream lines(result.output);
  std::array<Point, 2> corners;
  double z = 0;
  for (Point& p : corners)
    if (!(lines >> p.x >> p.y >> z)) return std::nullopt;
  return corners;
}

// gdalinfo's "Size is W, H".
std::optional<std::array<int, 2>> GdalSize(const std::string& file) {
  const auto result = RunCommand(ShellQuote(kGdalInfo) + " " + ShellQuote(file) + " 2>/dev/null");
  const auto at = result.output.find("Size is ");
  std::array<int, 2> size{};
  if (at == std::string::npos ||
      std::sscanf(result.output.c_str() + at, "Size is %d, %d", &size[0], &size[1]) != 2)
    return std::nullopt;
  return size;
}

bool Have(const std::string& tool) { return !tool.empty(); }

double maxDegreeDifference = 0;

// The record of a georeferenced file against GDAL: corners in `geographic`, model
// coordinates, factors, points, zone and datum.
void ExpectMatchesGdal(const std::string& file, const std::string& geographic, int zone,
                       const std::string& datum) {
  SCOPED_TRACE(file);
  std::int32_t code = 1;
  const ZarnDrgRecord r = Read(file, &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(r.Status, 0) << Describe(r);
  const auto size = GdalSize(file);
  ASSERT_TRUE(size);
  EXPECT_EQ(r.Width, (*size)[0]);
  EXPECT_EQ(r.Height, (*size)[1]);
  EXPECT_EQ(r.YA, 0);
  EXPECT_EQ(r.XA, 0);
  EXPECT_EQ(r.YB, r.Height - 1);
  EXPECT_EQ(r.XB, r.Width - 1);
  EXPECT_EQ(0, std::memcmp(r.Reserved, "\0\0\0\0\0\0\0\0", 8));

  const auto lonLat = GdalCorners(file, geographic, r.Width, r.Height);
  const auto model = GdalCorners(file, "", r.Width, r.Height);
  ASSERT_TRUE(lonLat && model) << "gdaltransform failed";
  const auto& [a, b] = *lonLat;
  EXPECT_NEAR(r.LatA, a.y, kDegreeTolerance) << Describe(r);
  EXPECT_NEAR(r.LonA, a.x, kDegreeTolerance);
  EXPECT_NEAR(r.LatB, b.y, kDegreeTolerance);
  EXPECT_NEAR(r.LonB, b.x, kDegreeTolerance);
  for (const double d : {r.LatA - a.y, r.LonA - a.x, r.LatB - b.y, r.LonB - b.x})
    maxDegreeDifference = std::max(maxDegreeDifference, std::fabs(d));
  const double rows = r.Height - 1, cols = r.Width - 1;
  EXPECT_NEAR(r.LatFac, rows > 0 ? (b.y - a.y) / rows : 0,
              2 * kDegreeTolerance / std::max(rows, 1.0));
  EXPECT_NEAR(r.LonFac, cols > 0 ? (b.x - a.x) / cols : 0,
              2 * kDegreeTolerance / std::max(cols, 1.0));
  EXPECT_NEAR(r.East, (*model)[0].x, 1e-6);
  EXPECT_NEAR(r.North, (*model)[0].y, 1e-6);
  EXPECT_EQ(r.Zone, zone);
  EXPECT_EQ(Text(r.Datum), Padded(datum, 20));
  EXPECT_EQ(Text(r.RevNo), "  ");
}

class GdalReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have(kGdalTransform) || !Have(kGdalInfo) || !Have(kGdalCreate) || !Have(kGdalTranslate))
      GTEST_SKIP() << "gdaltransform, gdalinfo, gdal_create or gdal_translate missing";
  }
  static void TearDownTestSuite() {
    std::cout << "largest corner difference from gdaltransform so far: " << maxDegreeDifference
              << " degrees\n";
  }

  // gdal_create of a one-band GeoTIFF; the tool's messages on failure.
  static std::string Create(const std::string& out, int width, int height,
                            const std::string& options) {
    const auto result =
        RunCommand(ShellQuote(kGdalCreate) + " -q -of GTiff -ot Byte -bands 1 -outsize " +
                   std::to_string(width) + " " + std::to_string(height) + " " + options + " " +
                   ShellQuote(out) + " 2>&1");
    return result.exitCode == 0 ? "" : "gdal_create failed: " + result.output;
  }

  TempDir dir_;
};

TEST_F(GdalReference, SampleGeoTiffs) {
  if (!fs::is_directory(kSamples + "/drg")) GTEST_SKIP() << "no samples folder " << kSamples;
  struct Case {
    std::string file, geographic;
    int zone;
    std::string datum, desc, date;
  };
  const std::string drgDesc = "USGS GeoTIFF DRG 1:2";
  const Case cases[] = {
      {"drg/utmsmall.tif", "EPSG:4267", 11, "NAD27", "utmsmall", ""},
      {"drg/UTM2GTIF.TIF", "EPSG:4267", 16, "NAD27", "UTM2GTIF", ""},
      {"generated/drg/o39075g2_drgstyle_lzw.tif", "EPSG:4267", 18, "NAD27", drgDesc, "1996:10:31"},
      {"generated/drg/o39075g2_drgstyle_packbits.tif", "EPSG:4267", 18, "NAD27", drgDesc,
       "1996:10:31"},
      // A Mercator of the file's own on International 1924 with four tie points and a
      // pixel scale: the scale and the first tie point hold, as in GDAL.
      {"drg/Admiralty-0463-2.tif", "+proj=longlat +ellps=intl +no_defs", 0, "International 1924",
       "Admiralty-0463-2", ""},
  };
  for (const Case& c : cases) {
    const std::string file = kSamples + "/" + c.file;
    ExpectMatchesGdal(file, c.geographic, c.zone, c.datum);
    const ZarnDrgRecord r = Read(file);
    EXPECT_EQ(Text(r.Desc), Padded(c.desc, 20)) << file;
    EXPECT_EQ(Text(r.Date), Padded(c.date, 10)) << file;
  }
}

// GeoTIFFs GDAL writes: UTM zones north and south on NAD27, NAD83, WGS84 and SIRGAS
// 2000 (EPSG codes where EPSG has them, else GDAL's own definition, which it writes as
// a projection of the file's own on an EPSG geographic system), and systems that are
// not UTM although close to it.
TEST_F(GdalReference, WrittenGeoTiffs) {
  struct Case {
    std::string name, srs, ullr;
    int width, height;
    std::string extra, geographic;
    int zone;
    std::string datum;
  };
  const Case cases[] = {
      {"nad27_11n", "EPSG:26711", "440720 3751320 442940 3749940", 37, 23, "", "EPSG:4267", 11,
       "NAD27"},
      {"nad83_18n", "EPSG:26918", "477800 4414400 480020 4413020", 37, 23, "", "EPSG:4269", 18,
       "NAD83"},
      {"nad27_18s", "+proj=utm +zone=18 +south +datum=NAD27 +units=m",
       "400000 8000000 402220 7998620", 37, 23, "", "EPSG:4267", -18, "NAD27"},
      {"nad83_33s", "+proj=utm +zone=33 +south +datum=NAD83 +units=m",
       "400000 8000000 402220 7998620", 37, 23, "", "EPSG:4269", -33, "NAD83"},
      {"wgs84_33s", "EPSG:32733", "600000 6200000 602220 6198620", 37, 23, "", "EPSG:4326", -33,
       "WGS84"},
      {"sirgas2000_23s", "EPSG:31983", "300000 7400000 302220 7398620", 37, 23, "", "EPSG:4674",
       -23, "SIRGAS 2000"},
      // PixelIsPoint: GDAL writes the tie point at the pixel's centre.
      {"nad27_11n_point", "EPSG:26711", "440720 3751320 442940 3749940", 37, 23,
       "-mo AREA_OR_POINT=Point", "EPSG:4267", 11, "NAD27"},
      // Transverse Mercator off every UTM central meridian: no zone.
      {"tmerc_not_utm",
       "+proj=tmerc +lat_0=0 +lon_0=-116 +k=0.9996 +x_0=500000 +y_0=0 +datum=NAD27 +units=m",
       "440720 3751320 442940 3749940", 37, 23, "", "EPSG:4267", 0, "NAD27"},
      // An ellipsoid of the file's own: no datum, no ellipsoid name; UTM found from the
      // projection's parameters, as for the south zones above that EPSG lacks.
      {"own_ellipsoid_utm11", "+proj=utm +zone=11 +a=6378000 +rf=300 +units=m",
       "440720 3751320 442940 3749940", 37, 23, "", "+proj=longlat +a=6378000 +rf=300 +no_defs", 11,
       "unnamed"},
      {"nzgd2000_nztm", "EPSG:2193", "1750000 5920000 1752220 5918620", 37, 23, "", "EPSG:4167", 0,
       "NZGD2000"},
      // US survey feet: North and East stay in the file's unit.
      {"nad83_ny_ftus", "EPSG:2263", "980000 200000 987400 195400", 37, 23, "", "EPSG:4269", 0,
       "NAD83"},
      // Geographic: North and East are latitude and longitude.
      {"nad27_geographic", "EPSG:4267", "-117.6 33.9 -117.563 33.877", 37, 23, "", "EPSG:4267", 0,
       "NAD27"},
      // One column: LonFac has no divisor and is 0.
      {"nad27_one_column", "EPSG:26711", "440720 3751320 440780 3749940", 1, 23, "", "EPSG:4267",
       11, "NAD27"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / (c.name + ".tif");
    const std::string options =
        "-a_srs " + ShellQuote(c.srs) + " -a_ullr " + c.ullr + " " + c.extra;
    ASSERT_EQ(Create(file, c.width, c.height, options), "") << c.name;
    ExpectMatchesGdal(file, c.geographic, c.zone, c.datum);
    const ZarnDrgRecord r = Read(file);
    if (c.srs == "EPSG:4267") {
      EXPECT_EQ(Value(r.North), Value(r.LatA));
      EXPECT_EQ(Value(r.East), Value(r.LonA));
    }
    if (c.width == 1) {
      EXPECT_EQ(Value(r.LonFac), 0);
    }
  }
}

// A rotated ModelTransformation at PixelIsPoint, and tie points without a pixel scale.
TEST_F(GdalReference, TransformationMatrixAndTiePoints) {
  const std::string base = dir_ / "base.tif";
  ASSERT_EQ(Create(base, 37, 23, ""), "");
  const std::string vrt = dir_ / "rotated.vrt";
  WriteFile(vrt, R"(<VRTDataset rasterXSize="37" rasterYSize="23">
  <SRS>EPSG:26918</SRS>
  <GeoTransform>477814.5, 2.1, 0.7, 4414468.3, 0.6, -2.2</GeoTransform>
  <Metadata><MDI key="AREA_OR_POINT">Point</MDI></Metadata>
  <VRTRasterBand dataType="Byte" band="1"><SimpleSource>
    <SourceFilename relativeToVRT="1">base.tif</SourceFilename><SourceBand>1</SourceBand>
  </SimpleSource></VRTRasterBand>
</VRTDataset>
)");
  const std::string rotated = dir_ / "rotated.tif";
  const std::string tiepoints = dir_ / "tiepoints.tif";
  const std::string tiepointsAtPoint = dir_ / "tiepoints_point.tif";
  const std::string gcps =
      "-gcp 0 0 477800 4414400 -gcp 37 0 477880 4414410 -gcp 0 23 477793 4414342 "
      "-gcp 37 23 477873 4414352";
  const auto translate = [&](const std::string& args, const std::string& out) {
    return RunCommand(ShellQuote(kGdalTranslate) + " -q " + args + " " + ShellQuote(out) + " 2>&1");
  };
  ASSERT_EQ(translate(ShellQuote(vrt), rotated).exitCode, 0);
  ASSERT_EQ(translate("-a_srs EPSG:26918 " + gcps + " " + ShellQuote(base), tiepoints).exitCode, 0);
  ASSERT_EQ(translate("-a_srs EPSG:26918 -mo AREA_OR_POINT=Point " + gcps + " " + ShellQuote(base),
                      tiepointsAtPoint)
                .exitCode,
            0);
  for (const std::string& file : {rotated, tiepoints, tiepointsAtPoint})
    ExpectMatchesGdal(file, "EPSG:4269", 18, "NAD83");
  // The rotation shows: both factors come from B alone, yet A's row moves east.
  const ZarnDrgRecord r = Read(rotated);
  EXPECT_NEAR(r.East, 477814.5 + 0.5 * 2.1 + 0.5 * 0.7, 1e-9);
  EXPECT_NEAR(r.North, 4414468.3 + 0.5 * 0.6 - 0.5 * 2.2, 1e-9);
}

TEST_F(GdalReference, WithoutUsableGeoreferencingStatusIsMinus2) {
  struct Case {
    std::string name, options;
  };
  const Case cases[] = {
      {"plain", ""},
      {"no_crs", "-a_ullr 440720 3751320 442940 3749940"},
      {"no_tiepoint", "-a_srs EPSG:26711"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / (c.name + ".tif");
    ASSERT_EQ(Create(file, 37, 23, c.options + " -mo TIFFTAG_DATETIME=2001:02:03\\ 04:05:06"), "");
    std::int32_t code = 1;
    const ZarnDrgRecord r = Read(file, &code);
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(r.Status, -2) << c.name;
    EXPECT_EQ(r.Width, 37) << c.name;
    EXPECT_EQ(r.Height, 23) << c.name;
    EXPECT_TRUE(GeoFieldsZero(r)) << c.name << ": " << Describe(r);
    EXPECT_EQ(Text(r.Datum), std::string(20, ' ')) << c.name;
    EXPECT_EQ(Text(r.Desc), Padded(c.name, 20)) << c.name;
    EXPECT_EQ(Text(r.Date), "2001:02:03") << c.name;
    EXPECT_EQ(Text(r.RevNo), "  ") << c.name;
  }
}

// The USGS DRG excerpt that lost its GeoKeys (its .tfw beside it is not GeoKeys).
TEST(DrgInfo, DrgWithoutGeoKeysKeepsItsTags) {
  const std::string file = kSamples + "/drg/o39075g2.tif";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  std::int32_t code = 1;
  const ZarnDrgRecord r = Read(file, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r.Status, -2);
  EXPECT_EQ(r.Width, 1439);
  EXPECT_EQ(r.Height, 2077);
  EXPECT_TRUE(GeoFieldsZero(r)) << Describe(r);
  EXPECT_EQ(Text(r.Datum), std::string(20, ' '));
  EXPECT_EQ(Text(r.Desc), "USGS GeoTIFF DRG 1:2");
  EXPECT_EQ(Text(r.Date), "1996:10:31");
  EXPECT_EQ(Text(r.RevNo), "  ");
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST(DrgInfo, UnreadableFilesGiveStatusMinus1AndAFullRecord) {
  TempDir dir;
  const std::string fifo = dir / "pipe.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(dir / "text.tif", "This is not a TIFF file at all.\n");
  WriteFile(dir / "empty.tif", "");
  WriteFile(dir / "short.tif", std::string("II*", 3));
  WriteFile(dir / "header_only.tif", std::string("II*\0", 4));
  WriteFile(dir / "bad_directory.tif", std::string("MM\0*\0\0\0\x08\xFF\xFF", 10));
  struct Case {
    std::string path;
    std::int32_t code;
  };
  const Case cases[] = {
      {dir / "missing.tif", ZR_EOPEN},
      {dir / "", ZR_EOPEN},
      {fifo, ZR_EOPEN},
      {dir / "text.tif", ZR_EFORMAT},
      {dir / "empty.tif", ZR_EFORMAT},
      {dir / "short.tif", ZR_EFORMAT},
      {dir / "header_only.tif", ZR_ECORRUPT},
      {dir / "bad_directory.tif", ZR_ECORRUPT},
      {"", ZR_EARGUMENT},
  };
  const std::size_t descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    // A FIFO must be refused at once: a reader stuck in open() would wait here for ever,
    // so a writer is offered to release it before the test fails.
    auto pending = std::async(std::launch::async, [&] {
      std::int32_t code = 1;
      return std::make_pair(Read(c.path, &code), code);
    });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << " did not return";
      const int fd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    const auto [r, code] = pending.get();
    EXPECT_EQ(code, c.code) << c.path;
    EXPECT_EQ(r.Status, -1) << c.path;
    EXPECT_EQ(r.Width, 0) << c.path;
    EXPECT_EQ(r.Height, 0) << c.path;
    EXPECT_TRUE(GeoFieldsZero(r)) << c.path << ": " << Describe(r);
    EXPECT_EQ(Text(r.Datum) + Text(r.Desc) + Text(r.Date) + Text(r.RevNo), std::string(52, ' '))
        << c.path;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);

  ZarnDrgRecord r;
  std::memset(&r, 0xCD, sizeof r);
  EXPECT_EQ(ReadDRGInfo(&r, nullptr, 0, 0), ZR_EARGUMENT);
  EXPECT_EQ(r.Status, -1);
  EXPECT_EQ(ReadDRGInfo(nullptr, (kSamples + "/drg/utmsmall.tif").c_str(), 0, 0), ZR_EARGUMENT);
  EXPECT_EQ(ReadDRGInfoS((kSamples + "/drg/utmsmall.tif").c_str(), 0, 0, nullptr), ZR_EARGUMENT);
}

TEST_F(GdalReference, DescriptionFallsBackToDocumentNameThenFileName) {
  struct Case {
    std::string name, tags, desc;
  };
  const Case cases[] = {
      {"both", "-mo TIFFTAG_IMAGEDESCRIPTION=Quad\\ of\\ Woodbury -mo TIFFTAG_DOCUMENTNAME=doc",
       "Quad of Woodbury"},
      {"document", "-mo TIFFTAG_DOCUMENTNAME=Woodbury\\ NJ\\ 1:24000\\ quadrangle",
       "Woodbury NJ 1:24000 "},
      {"my.chart.v2", "", "my.chart.v2"},
      {"a_file_name_longer_than_twenty", "", "a_file_name_longer_t"},
      {".hidden", "", ".hidden"},
      // UTF-8 beyond ASCII is converted to code page 1252.
      {"utf8", "-mo " + ShellQuote("TIFFTAG_IMAGEDESCRIPTION=Côte – “5 €”"),
       "C\xF4te \x96 \x93"
       "5 \x80\x94"},
      // Bytes that are not UTF-8 are taken as they are.
      {"latin",
       "-mo " + ShellQuote("TIFFTAG_IMAGEDESCRIPTION=Qu\xE9"
                           "bec"),
       "Qu\xE9"
       "bec"},
  };
  for (const Case& c : cases) {
    const std::string file = dir_ / (c.name + ".tif");
    ASSERT_EQ(Create(file, 5, 4, c.tags), "") << c.name;
    const ZarnDrgRecord r = Read(file);
    EXPECT_EQ(r.Status, -2) << c.name;
    EXPECT_EQ(Text(r.Desc), Padded(c.desc, 20)) << c.name;
  }
}

TEST(DrgInfo, TagTextToCp1252) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"USGS DRG", "USGS DRG"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},  // é, €
      {"\xE4\xB8\xAD \xF0\x9F\x97\xBA", "? ?"},      // no 1252 character
      {"caf\xE9", "caf\xE9"},                        // 1252 already
      {"\xC0\xAF", "\xC0\xAF"},                      // overlong
      {"\xED\xA0\x80", "\xED\xA0\x80"},              // a surrogate
      {"\xC3\xA9\xE2\x82", "\xC3\xA9\xE2\x82"},      // cut short
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(zarn::TagTextToCp1252(c.in), c.out) << c.in;
}

std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const char* name :
       {"drg/utmsmall.tif", "drg/UTM2GTIF.TIF", "drg/Admiralty-0463-2.tif", "drg/o39075g2.tif",
        "generated/drg/o39075g2_drgstyle_lzw.tif", "drg/o39075g2.tfw", "drg/missing.tif"})
    files.push_back(kSamples + "/" + name);
  return files;
}

TEST(DrgInfo, BothExportsFillTheSameRecord) {
  if (!fs::is_directory(kSamples + "/drg")) GTEST_SKIP() << "no samples folder " << kSamples;
  for (const std::string& file : SampleFiles()) {
    ZarnDrgRecord a, b;
    std::memset(&a, 0x11, sizeof a);
    std::memset(&b, 0x22, sizeof b);
    EXPECT_EQ(ReadDRGInfo(&a, file.c_str(), 0, 0), ReadDRGInfoS(file.c_str(), 0, 0, &b)) << file;
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << file;
  }
}

TEST(DrgInfo, ConcurrentCallsAgreeWithOneAtATime) {
  if (!fs::is_directory(kSamples + "/drg")) GTEST_SKIP() << "no samples folder " << kSamples;
  const std::vector<std::string> files = SampleFiles();
  std::vector<ZarnDrgRecord> expected;
  for (const std::string& file : files) expected.push_back(Read(file));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round)
        for (std::size_t i = 0; i < files.size(); ++i) {
          const std::size_t k = (i + t) % files.size();
          const ZarnDrgRecord r = Read(files[k]);
          if (std::memcmp(&r, &expected[k], sizeof r) != 0) ++mismatches[t];
        }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// libtiff, libgeotiff and PROJ say nothing on stderr, whatever the file.
TEST(DrgInfo, LibrariesStaySilent) {
  const std::string good = kSamples + "/drg/utmsmall.tif";
  if (!fs::exists(good)) GTEST_SKIP() << "no " << good;
  TempDir dir;
  std::string bytes = ReadFile(good);
  // A GeoKey directory that claims far more keys than it holds, and a truncated copy.
  const std::string header("\x01\x00\x01\x00\x00\x00\x06\x00", 8);
  const auto at = bytes.find(header);
  ASSERT_NE(at, std::string::npos);
  std::string badKeys = bytes;
  badKeys[at + 6] = '\xF0';
  WriteFile(dir / "bad_keys.tif", badKeys);
  WriteFile(dir / "truncated.tif", bytes.substr(0, 3000));
  WriteFile(dir / "header_only.tif", std::string("II*\0", 4));

  const std::string log = dir / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int sink = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(sink, 0);
  ::dup2(sink, 2);
  std::int32_t badKeysCode = 1;
  const ZarnDrgRecord badKeysRecord = Read(dir / "bad_keys.tif", &badKeysCode);
  Read(dir / "truncated.tif");
  Read(dir / "header_only.tif");
  Read(kSamples + "/drg/Admiralty-0463-2.tif");
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(sink);
  EXPECT_EQ(ReadFile(log), "");
  EXPECT_EQ(badKeysCode, 0);
  EXPECT_EQ(badKeysRecord.Width, 100);
}

}  // namespace
