// SPDX-License-Identifier: MIT
// ReadTIF against GDAL: the sample GeoTIFFs and a table of layouts that gdal_translate
// writes, read in windows inside, across and outside the image's edges, by the export
// and by the reader with and without its helper thread; then files it must refuse,
// hostile headers, and several threads at once. Tests that need GDAL or the samples
// skip without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_probe.h"
#include "support.h"
#include "tiff.h"
#include "zarn.h"

namespace {

namespace fs = std::filesystem;
using zarn_test::Bytes;
using zarn_test::ReadFileBytes;
using zarn_test::RgbImage;
using zarn_test::RunCommand;
using zarn_test::ShellQuote;
using zarn_test::TempDir;

const std::string kSamples = OV_SAMPLES_DIR;
const std::string kTranslate = OV_GDAL_TRANSLATE;
const std::string kInfo = OV_GDALINFO;
constexpr const char* kNoGdal = "gdal_translate or gdalinfo not found";

struct Window {
  int x, y, w, h;
};

std::ostream& operator<<(std::ostream& out, const Window& v) {
  return out << v.w << "x" << v.h << " at " << v.x << "," << v.y;
}

// Windows inside, across every edge, wider than the image as the overview asks for
// them, and wholly outside.
std::vector<Window> WindowsFor(int w, int h) {
  return {{0, 0, w, h},
          {-7, -5, w / 2 + 3, h / 3 + 2},
          {w - 20, h - 13, 64, 40},
          {w / 3, h / 4, w / 3 + 1, h / 3 + 1},
          {-30, h / 2, w + 60, 23},
          {0, h - 1, w, 1},
          {-1, -1, w + 2, h + 2},
          {w + 5, 0, 10, 10},
          {3, -50, 5, 20},
          {-40, h + 2, 30, 7}};
}

// How GDAL's bands become colours: a colour table expanded, three bands, or one grey
// band of `bits` (scaled to 8 bits as the reader's grey ramp is; 16: the high byte).
enum class Bands { Palette, Rgb, Grey, GreyInverted };

// The image as GDAL reads it, through a raw ENVI file of Byte or UInt16 samples.
std::optional<RgbImage> GdalPixels(const std::string& path, Bands bands, int bits,
                                   const TempDir& dir) {
  const std::string options = bands == Bands::Palette ? "-expand rgb"
                              : bands == Bands::Rgb   ? "-b 1 -b 2 -b 3"
                                                      : "-b 1";
  const std::string raw = dir / "gdal.raw", hdr = dir / "gdal.hdr";
  const auto run = RunCommand(kTranslate + " -q -of ENVI -co INTERLEAVE=BIP " + options + " " +
                              ShellQuote(path) + " " + ShellQuote(raw) + " 2>/dev/null");
  if (run.exitCode != 0) return std::nullopt;
  std::ifstream header(hdr);
  std::stringstream text;
  text << header.rdbuf();
  const std::string h = text.str();
  const auto field = [&](const std::string& name) {  // "name = 123" on a line of its own
    for (std::size_t at = h.find(name); at != std::string::npos; at = h.find(name, at + 1)) {
      if (at > 0 && h[at - 1] != '\n') continue;
      std::size_t i = h.find_first_not_of(' ', at + name.size());
      if (i == std::string::npos || h[i] != '=') continue;
      return std::atoi(h.c_str() + i + 1);
    }
    return -1;
  };
  const int width = field("samples"), height = field("lines"), count = field("bands");
  const int type = field("data type");
  if (width < 1 || height < 1 || (type != 1 && type != 12)) return std::nullopt;
  const Bytes data = ReadFileBytes(raw);
  const std::size_t sampleBytes = type == 12 ? 2 : 1;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (data.size() != pixels * count * sampleBytes) return std::nullopt;
  const auto sample = [&](std::size_t i) -> unsigned {
    if (sampleBytes == 1) return data[i];
    return data[2 * i] | unsigned{data[2 * i + 1]} << 8;  // ENVI byte order 0
  };
  RgbImage image{width, height, Bytes(pixels * 3)};
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) {
      unsigned v = sample(p * count + (count == 3 ? c : 0));
      if (bits == 16) {
        v >>= 8;
      } else if (bands == Bands::Grey || bands == Bands::GreyInverted) {
        const unsigned top = (1u << bits) - 1;
        v = (v * 255 + top / 2) / top;
      }
      if (bands == Bands::GreyInverted) v = 255 - v;
      image.rgb[p * 3 + c] = static_cast<std::uint8_t>(v);
    }
  }
  return image;
}

// Pixels of the window that differ from the reference (inside the image) or from white
// (outside it); the first few described in `detail`.
int Mismatches(const gdi::Bitmap& b, const RgbImage& ref, Window v, std::string* detail) {
  int bad = 0;
  for (int r = 0; r < b.height; ++r) {
    for (int c = 0; c < b.width; ++c) {
      const int x = v.x + c, y = v.y + r;
      const bool inside = x >= 0 && y >= 0 && x < ref.width && y < ref.height;
      const std::array<std::uint8_t, 3> want =
          inside ? ref.at(x, y) : std::array<std::uint8_t, 3>{255, 255, 255};
      const gdi::Pixel got = b.at(c, r);
      if (gdi::Red(got) == want[0] && gdi::Green(got) == want[1] && gdi::Blue(got) == want[2])
        continue;
      if (++bad <= 3 && detail != nullptr) {
        char text[120];
        std::snprintf(text, sizeof text, " (%d,%d): %02x%02x%02x, want %02x%02x%02x;", x, y,
                      gdi::Red(got), gdi::Green(got), gdi::Blue(got), want[0], want[1],
                      want[2]);
        *detail += text;
      }
    }
  }
  return bad;
}

struct Decoded {
  std::int32_t code = 0;
  std::shared_ptr<gdi::Bitmap> bitmap;
};

// ReadTIF through the export, as the overview calls it. The handle is deleted at once;
// the shared pointer keeps the pixels.
Decoded Read(const std::string& path, Window v) {
  Decoded d;
  d.code = ReadTIF(path.c_str(), 0, 0, 0, 0, v.x, v.y, v.w, v.h, 1);
  if (d.code > 0) {
    d.bitmap = gdi::GetBitmap(d.code);
    gdi::DeleteObject(d.code);
  }
  return d;
}

// Checks one window read against the reference: its size, and every pixel.
void ExpectWindow(int code, const gdi::Bitmap* b, const RgbImage& ref, Window v,
                  const std::string& what) {
  SCOPED_TRACE(what + ", window " + [&] {
    std::ostringstream s;
    s << v;
    return s.str();
  }());
  ASSERT_GT(code, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->width, v.w);
  ASSERT_EQ(b->height, v.h);
  std::string detail;
  EXPECT_EQ(Mismatches(*b, ref, v, &detail), 0) << detail;
}

// Every window through the export, and through the reader with and without the helper
// thread (each window split in two wherever it spans two blocks).
void ExpectWindowsMatch(const std::string& path, const RgbImage& ref,
                        const std::vector<Window>& windows, gdi::Format format) {
  const Bytes bytes = ReadFileBytes(path);
  zarn::tiff::Image serial, split;
  ASSERT_EQ(serial.Open(bytes), zarn::kOk) << serial.message();
  ASSERT_EQ(split.Open(bytes), zarn::kOk);
  serial.SetParallelBytes(std::numeric_limits<std::uint64_t>::max());
  split.SetParallelBytes(0);
  EXPECT_EQ(serial.layout().width, static_cast<std::uint32_t>(ref.width));
  EXPECT_EQ(serial.layout().height, static_cast<std::uint32_t>(ref.height));
  for (const Window& v : windows) {
    const Decoded d = Read(path, v);
    ExpectWindow(d.code, d.bitmap.get(), ref, v, "ReadTIF");
    if (d.bitmap) {
      EXPECT_EQ(d.bitmap->format, format);
    }
    for (zarn::tiff::Image* image : {&serial, &split}) {
      std::unique_ptr<gdi::Bitmap> b;
      const zarn::Code code = image->ReadWindow(v.x, v.y, v.w, v.h, b);
      ExpectWindow(code == zarn::kOk ? 1 : code, b.get(), ref, v,
                   image == &serial ? "one thread" : "two threads");
    }
  }
}

bool HaveGdal() { return !kTranslate.empty() && !kInfo.empty(); }
bool HaveSamples() { return fs::is_directory(kSamples + "/drg"); }

class TiffTest : public zarn_test::NoLeakTest {
 protected:
  TempDir dir_;
};

// ---------------------------------------------------------------------------------------
// The samples: every TIFF of samples/drg and samples/generated/drg.

TEST_F(TiffTest, SamplesMatchGdal) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  if (!HaveSamples()) {
    GTEST_SKIP() << "no samples under " << kSamples;
  }
  int files = 0;
  for (const char* folder : {"/drg", "/generated/drg"}) {
    if (!fs::is_directory(kSamples + folder)) continue;
    for (const auto& entry : fs::directory_iterator(kSamples + folder)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext != ".tif" && ext != ".tiff") continue;
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      ++files;
      // What GDAL says the bands are decides how its pixels become colours.
      const std::string info = RunCommand(kInfo + " " + ShellQuote(path) + " 2>/dev/null").output;
      const bool palette = info.find("ColorInterp=Palette") != std::string::npos;
      const bool rgb = info.find("Band 3 ") != std::string::npos;
      const auto ref = GdalPixels(path, palette ? Bands::Palette : rgb ? Bands::Rgb : Bands::Grey,
                                  8, dir_);
      ASSERT_TRUE(ref) << "GDAL cannot read it";
      std::vector<Window> windows = WindowsFor(ref->width, ref->height);
      // The overview's strips: 240 rows across more than the whole width.
      for (int y = 0; y < ref->height; y += 240) windows.push_back({0, y, ref->width + 517, 240});
      ExpectWindowsMatch(path, *ref, windows,
                         rgb ? gdi::Format::Rgb32 : gdi::Format::Indexed8);
    }
  }
  EXPECT_GT(files, 0);
}

// ---------------------------------------------------------------------------------------
// Layouts that gdal_translate writes, from small crops of the samples (97 x 61 pixels,
// so that blocks are cut at the right and bottom edges).

struct GdalLayout {
  const char* name;
  const char* source;  // "palette", "rgb" or "grey"
  const char* options;
  Bands bands;
  int bits;
  gdi::Format format;
};

void PrintTo(const GdalLayout& layout, std::ostream* out) { *out << layout.name; }

constexpr auto kIndexed = gdi::Format::Indexed8;
constexpr auto kRgb = gdi::Format::Rgb32;

const GdalLayout kLayouts[] = {
    {"palette_none_strips", "palette", "-co BLOCKYSIZE=7", Bands::Palette, 8, kIndexed},
    {"palette_lzw_strips", "palette", "-co COMPRESS=LZW -co BLOCKYSIZE=7", Bands::Palette, 8,
     kIndexed},
    {"palette_lzw_one_row_strips", "palette", "-co COMPRESS=LZW -co BLOCKYSIZE=1",
     Bands::Palette, 8, kIndexed},
    {"palette_deflate_one_strip", "palette", "-co COMPRESS=DEFLATE -co BLOCKYSIZE=61",
     Bands::Palette, 8, kIndexed},
    {"palette_packbits_tiled", "palette",
     "-co COMPRESS=PACKBITS -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16", Bands::Palette,
     8, kIndexed},
    {"palette_lzw_predictor_bigtiff", "palette",
     "-co COMPRESS=LZW -co PREDICTOR=2 -co BIGTIFF=YES -co BLOCKYSIZE=5", Bands::Palette, 8,
     kIndexed},
    {"grey_lzw_strips", "grey", "-co COMPRESS=LZW -co BLOCKYSIZE=7", Bands::Grey, 8, kIndexed},
    {"grey_jpeg", "grey", "-co COMPRESS=JPEG -co BLOCKYSIZE=16", Bands::Grey, 8, kIndexed},
    {"grey_4bit", "grey", "-scale 0 255 0 15 -co NBITS=4 -co BLOCKYSIZE=7", Bands::Grey, 4,
     kIndexed},
    {"grey_3bit", "grey", "-scale 0 255 0 7 -co NBITS=3 -co BLOCKYSIZE=7", Bands::Grey, 3,
     kIndexed},
    {"grey_16bit_tiled", "grey",
     "-ot UInt16 -scale 0 255 0 60000 -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16",
     Bands::Grey, 16, kIndexed},
    // GDAL 3.6 shows an 8-bit MinIsWhite image's values as a MinIsBlack one's; the reader
    // shows them as the tag says, 0 white.
    {"grey_miniswhite", "grey", "-co PHOTOMETRIC=MINISWHITE -co BLOCKYSIZE=7",
     Bands::GreyInverted, 8, kIndexed},
    {"bilevel", "grey", "-scale 0 255 0 1 -co NBITS=1 -co BLOCKYSIZE=7", Bands::Palette, 1,
     kIndexed},
    {"bilevel_miniswhite_fax4", "grey",
     "-scale 0 255 0 1 -co NBITS=1 -co PHOTOMETRIC=MINISWHITE -co COMPRESS=CCITTFAX4",
     Bands::Palette, 1, kIndexed},
    {"rgb_lzw_strips", "rgb", "-co COMPRESS=LZW -co BLOCKYSIZE=7", Bands::Rgb, 8, kRgb},
    {"rgb_separate_packbits_strips", "rgb",
     "-co INTERLEAVE=BAND -co COMPRESS=PACKBITS -co BLOCKYSIZE=7", Bands::Rgb, 8, kRgb},
    {"rgb_separate_deflate_tiled", "rgb",
     "-co INTERLEAVE=BAND -co COMPRESS=DEFLATE -co TILED=YES -co BLOCKXSIZE=16 "
     "-co BLOCKYSIZE=32",
     Bands::Rgb, 8, kRgb},
    {"rgb_jpeg_ycbcr", "rgb", "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co BLOCKYSIZE=16",
     Bands::Rgb, 8, kRgb},
    {"rgb_jpeg_ycbcr_tiled", "rgb",
     "-co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=32 "
     "-co BLOCKYSIZE=32",
     Bands::Rgb, 8, kRgb},
    {"rgb_jpeg", "rgb", "-co COMPRESS=JPEG -co PHOTOMETRIC=RGB -co BLOCKYSIZE=16", Bands::Rgb,
     8, kRgb},
    {"rgb_16bit", "rgb", "-ot UInt16 -scale 0 255 0 60000 -co COMPRESS=DEFLATE -co BLOCKYSIZE=7",
     Bands::Rgb, 16, kRgb},
    {"rgb_16bit_separate", "rgb",
     "-ot UInt16 -scale 0 255 0 60000 -co INTERLEAVE=BAND -co BLOCKYSIZE=7", Bands::Rgb, 16,
     kRgb},
    {"rgb_alpha", "rgb", "-b 1 -b 2 -b 3 -b 1 -co ALPHA=YES -co BLOCKYSIZE=7", Bands::Rgb, 8,
     kRgb},
    // Through libtiff's RGBA interface, as GDAL reads it too.
    {"cmyk_strips", "rgb", "-b 1 -b 2 -b 3 -b 1 -co PHOTOMETRIC=CMYK -co BLOCKYSIZE=7",
     Bands::Rgb, 8, kRgb},
    {"cmyk_tiled", "rgb",
     "-b 1 -b 2 -b 3 -b 1 -co PHOTOMETRIC=CMYK -co TILED=YES -co BLOCKXSIZE=16 "
     "-co BLOCKYSIZE=16",
     Bands::Rgb, 8, kRgb},
};

// The three crops the layouts are written from, made once.
class LayoutSources {
 public:
  static LayoutSources& Get() {
    static LayoutSources sources;
    return sources;
  }
  bool ok() const { return ok_; }
  std::string path(const std::string& name) const { return dir_ / (name + ".tif"); }

 private:
  LayoutSources() {
    if (!HaveGdal() || !HaveSamples()) return;
    const std::string drg = kSamples + "/drg/";
    const auto make = [&](const std::string& options, const std::string& in,
                          const std::string& out) {
      return RunCommand(kTranslate + " -q " + options + " " + ShellQuote(in) + " " +
                        ShellQuote(path(out)) + " 2>/dev/null")
                 .exitCode == 0;
    };
    ok_ = make("-srcwin 300 300 97 61", drg + "Admiralty-0463-2.tif", "palette") &&
          make("-b 1 -b 2 -b 3 -srcwin 200 300 97 61", drg + "o39075g2.tif", "rgb") &&
          make("-b 1", path("rgb"), "grey");
  }
  TempDir dir_;
  bool ok_ = false;
};

class WrittenLayout : public ::testing::TestWithParam<GdalLayout> {
 protected:
  TempDir dir_;
};

TEST_P(WrittenLayout, WindowsMatchGdal) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  if (!HaveSamples()) {
    GTEST_SKIP() << "no samples under " << kSamples;
  }
  const GdalLayout& layout = GetParam();
  ASSERT_TRUE(LayoutSources::Get().ok());
  const std::string path = dir_ / (std::string(layout.name) + ".tif");
  ASSERT_EQ(RunCommand(kTranslate + " -q " + layout.options + " " +
                       ShellQuote(LayoutSources::Get().path(layout.source)) + " " +
                       ShellQuote(path) + " 2>/dev/null")
                .exitCode,
            0);
  const auto ref = GdalPixels(path, layout.bands, layout.bits, dir_);
  ASSERT_TRUE(ref);
  ExpectWindowsMatch(path, *ref, WindowsFor(ref->width, ref->height), layout.format);
}

INSTANTIATE_TEST_SUITE_P(Gdal, WrittenLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Palettes written with libtiff: depths below 8 bits, colour maps of 8-bit values, and
// the white of the edges when the palette has no white.

struct Palette {
  std::vector<std::uint16_t> r, g, b;
};

// A palette TIFF of `bits` a pixel, one strip of 5 rows after another, LZW.
void WritePaletteTiff(const std::string& path, int width, int height, int bits,
                      const std::vector<std::uint8_t>& values, const Palette& map) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
  TIFFSetField(tif, TIFFTAG_COLORMAP, map.r.data(), map.g.data(), map.b.data());
  const int perByte = 8 / bits;
  std::vector<std::uint8_t> row((width + perByte - 1) / perByte);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      row[x / perByte] |= static_cast<std::uint8_t>(values[y * width + x] << shift);
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
}

TEST_F(TiffTest, PaletteDepthsMatchGdal) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  for (const int bits : {1, 2, 4}) {
    SCOPED_TRACE(bits);
    const int colours = 1 << bits, width = 37, height = 23;
    Palette map;
    for (int i = 0; i < colours; ++i) {
      map.r.push_back(static_cast<std::uint16_t>(257 * ((i * 70) % 256)));
      map.g.push_back(static_cast<std::uint16_t>(257 * ((i * 150 + 20) % 256)));
      map.b.push_back(static_cast<std::uint16_t>(257 * (255 - i)));
    }
    std::vector<std::uint8_t> values(width * height);
    for (int i = 0; i < width * height; ++i) values[i] = static_cast<std::uint8_t>((i / 3 + i % 7) % colours);
    const std::string path = dir_ / ("palette" + std::to_string(bits) + ".tif");
    WritePaletteTiff(path, width, height, bits, values, map);
    const auto ref = GdalPixels(path, Bands::Palette, 8, dir_);
    ASSERT_TRUE(ref);
    ExpectWindowsMatch(path, *ref, WindowsFor(width, height), gdi::Format::Indexed8);
  }
}

TEST_F(TiffTest, ColourMapOfEightBitValuesIsTakenAsItIs) {
  Palette map;
  for (int i = 0; i < 256; ++i) {
    map.r.push_back(static_cast<std::uint16_t>(i));
    map.g.push_back(static_cast<std::uint16_t>(255 - i));
    map.b.push_back(static_cast<std::uint16_t>(i / 2));
  }
  std::vector<std::uint8_t> values(16 * 16);
  for (int i = 0; i < 256; ++i) values[i] = static_cast<std::uint8_t>(i);
  const std::string path = dir_ / "map8.tif";
  WritePaletteTiff(path, 16, 16, 8, values, map);
  const Decoded d = Read(path, {0, 0, 16, 16});
  ASSERT_GT(d.code, 0);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(d.bitmap->at(i % 16, i / 16), gdi::MakePixel(i, 255 - i, i / 2)) << i;
}

TEST_F(TiffTest, EdgesStayWhiteWhenThePaletteHasNone) {
  // 256 colours, none of them white, every one used by the 16 x 16 image.
  Palette map;
  for (int i = 0; i < 256; ++i) {
    map.r.push_back(static_cast<std::uint16_t>(257 * i));
    map.g.push_back(0);
    map.b.push_back(static_cast<std::uint16_t>(257 * (255 - i)));
  }
  std::vector<std::uint8_t> values(256);
  for (int i = 0; i < 256; ++i) values[i] = static_cast<std::uint8_t>(i);
  const std::string path = dir_ / "nowhite.tif";
  WritePaletteTiff(path, 16, 16, 8, values, map);
  RgbImage ref{16, 16, Bytes(256 * 3)};
  for (int i = 0; i < 256; ++i) {
    ref.rgb[3 * i] = static_cast<std::uint8_t>(i);
    ref.rgb[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
  }
  const struct {
    Window window;
    gdi::Format format;
  } cases[] = {
      {{0, 0, 16, 16}, gdi::Format::Indexed8},   // inside: nothing to be white
      {{-2, -1, 9, 6}, gdi::Format::Indexed8},   // a value the window does not use turns white
      {{12, 14, 6, 4}, gdi::Format::Indexed8},   // the same, 255 in use
      {{-1, -1, 18, 18}, gdi::Format::Rgb32},    // every value in use
      {{20, 20, 4, 4}, gdi::Format::Indexed8},   // wholly outside
  };
  for (const auto& c : cases) {
    const Decoded d = Read(path, c.window);
    ExpectWindow(d.code, d.bitmap.get(), ref, c.window, "no white");
    if (d.bitmap) {
      EXPECT_EQ(d.bitmap->format, c.format);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Files and arguments that are refused.

TEST_F(TiffTest, BadFilesAndArgumentsAreRefused) {
  const std::string tiff = dir_ / "ok.tif";
  {
    Palette map{{0, 65535}, {0, 65535}, {0, 65535}};
    WritePaletteTiff(tiff, 8, 8, 1, std::vector<std::uint8_t>(64, 1), map);
  }
  fs::create_directory(dir_ / "folder");
  const struct {
    const char* what;
    std::string path;
    Window window;
    std::int32_t code;
  } cases[] = {
      {"missing file", dir_ / "missing.tif", {0, 0, 8, 8}, ZR_EOPEN},
      {"directory", dir_ / "folder", {0, 0, 8, 8}, ZR_EOPEN},
      {"empty file", dir_.Write("empty.tif", {}), {0, 0, 8, 8}, ZR_EFORMAT},
      {"text", dir_.Write("text.tif", Bytes{'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0}),
       {0, 0, 8, 8}, ZR_EFORMAT},
      {"signature only", dir_.Write("sig.tif", Bytes{'I', 'I', 42, 0, 8}), {0, 0, 8, 8},
       ZR_ETRUNCATED},
      {"BigTIFF header cut", dir_.Write("big.tif", Bytes{'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0}),
       {0, 0, 8, 8}, ZR_ETRUNCATED},
      {"empty path", "", {0, 0, 8, 8}, ZR_EARGUMENT},
      {"zero width", tiff, {0, 0, 0, 8}, ZR_EARGUMENT},
      {"negative height", tiff, {0, 0, 8, -1}, ZR_EARGUMENT},
      {"window past gdi's limits", tiff, {0, 0, gdi::MaxBitmapSide + 1, 1}, ZR_ETOOLARGE},
      {"window of too many bytes", tiff, {0, 0, 40000, 40000}, ZR_ETOOLARGE},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.path, c.window).code, c.code) << c.what;
  EXPECT_EQ(ReadTIF(nullptr, 0, 0, 0, 0, 0, 0, 8, 8, 1), ZR_EARGUMENT);
  EXPECT_GT(Read(tiff, {0, 0, 8, 8}).code, 0);
}

TEST_F(TiffTest, UnsupportedSampleTypesAreRefused) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  const std::string source = dir_ / "source.tif";
  ASSERT_EQ(RunCommand(kTranslate + " -q -of GTiff -outsize 20 10 " +
                       ShellQuote(kSamples + "/drg/utmsmall.tif") + " " + ShellQuote(source) +
                       " 2>/dev/null")
                .exitCode,
            0)
      << "needs samples/drg/utmsmall.tif";
  for (const char* options : {"-ot Float32", "-ot Int16", "-ot UInt16 -co NBITS=12"}) {
    const std::string path = dir_ / "unsupported.tif";
    ASSERT_EQ(RunCommand(kTranslate + " -q " + options + " " + ShellQuote(source) + " " +
                         ShellQuote(path) + " 2>/dev/null")
                  .exitCode,
              0);
    EXPECT_EQ(Read(path, {0, 0, 5, 5}).code, ZR_EUNSUPPORTED) << options;
  }
}

TEST_F(TiffTest, FifoIsRefusedAtOnce) {
  const std::string fifo = dir_ / "pipe.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto result = std::async(std::launch::async, [&] { return Read(fifo, {0, 0, 8, 8}).code; });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
    if (fd >= 0) ::close(fd);
    FAIL() << "ReadTIF waited on a FIFO";
  }
  EXPECT_EQ(result.get(), ZR_EOPEN);
}

// A GDAL-written file keeps its directory at the start: cut short, the windows above the
// cut read as they are and those needing a block past it are truncated.
TEST_F(TiffTest, CutFileReadsWhatItHolds) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  ASSERT_TRUE(LayoutSources::Get().ok());
  const std::string whole = dir_ / "whole.tif";
  ASSERT_EQ(RunCommand(kTranslate + " -q -co BLOCKYSIZE=4 " +
                       ShellQuote(LayoutSources::Get().path("rgb")) + " " + ShellQuote(whole))
                .exitCode,
            0);
  const auto ref = GdalPixels(whole, Bands::Rgb, 8, dir_);
  ASSERT_TRUE(ref);
  Bytes bytes = ReadFileBytes(whole);
  // Cut inside the strip that holds row 40.
  TIFF* tif = TIFFOpen(whole.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const std::uint64_t cut = TIFFGetStrileOffset(tif, 10) + 5;
  TIFFClose(tif);
  ASSERT_LT(cut, bytes.size());
  bytes.resize(cut);
  const std::string path = dir_.Write("cut.tif", bytes);
  for (const Window v : {Window{0, 0, 97, 40}, Window{-5, 20, 50, 20}}) {
    const Decoded d = Read(path, v);
    ExpectWindow(d.code, d.bitmap.get(), *ref, v, "above the cut");
  }
  for (const Window v : {Window{0, 0, 97, 41}, Window{0, 50, 10, 10}, Window{-3, 37, 200, 240}})
    EXPECT_EQ(Read(path, v).code, ZR_ETRUNCATED) << v;
  // A file whose directory lies at its end is lost whole.
  if (HaveSamples()) {
    Bytes sample = ReadFileBytes(kSamples + "/drg/Admiralty-0463-2.tif");
    sample.resize(sample.size() * 3 / 5);
    EXPECT_EQ(Read(dir_.Write("admiralty.tif", sample), {0, 0, 64, 64}).code, ZR_ETRUNCATED);
  }
}

TEST_F(TiffTest, DamagedStripFailsOnlyTheWindowsThatNeedIt) {
  if (!HaveGdal()) {
    GTEST_SKIP() << kNoGdal;
  }
  ASSERT_TRUE(LayoutSources::Get().ok());
  const std::string good = dir_ / "good.tif";
  ASSERT_EQ(RunCommand(kTranslate + " -q -co COMPRESS=LZW -co BLOCKYSIZE=10 " +
                       ShellQuote(LayoutSources::Get().path("palette")) + " " +
                       ShellQuote(good))
                .exitCode,
            0);
  const auto ref = GdalPixels(good, Bands::Palette, 8, dir_);
  ASSERT_TRUE(ref);
  Bytes bytes = ReadFileBytes(good);
  TIFF* tif = TIFFOpen(good.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  const std::uint64_t offset = TIFFGetStrileOffset(tif, 3);  // rows 30 to 39
  const std::uint64_t count = TIFFGetStrileByteCount(tif, 3);
  TIFFClose(tif);
  // All ones: codes past the LZW table, which libtiff refuses.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, 0xFF);
  const std::string path = dir_.Write("damaged.tif", bytes);
  for (const Window v : {Window{0, 0, 97, 30}, Window{0, 40, 97, 30}}) {
    const Decoded d = Read(path, v);
    ExpectWindow(d.code, d.bitmap.get(), *ref, v, "clear of the damage");
  }
  EXPECT_EQ(Read(path, {10, 35, 5, 1}).code, ZR_ECORRUPT);
  // After the failure the next window reads, through the export and the same Image.
  const Decoded after = Read(path, {0, 40, 97, 21});
  ExpectWindow(after.code, after.bitmap.get(), *ref, {0, 40, 97, 21}, "after the failure");
  zarn::tiff::Image image;
  ASSERT_EQ(image.Open(bytes), zarn::kOk);
  std::unique_ptr<gdi::Bitmap> b;
  EXPECT_EQ(image.ReadWindow(0, 25, 97, 30, b), ZR_ECORRUPT);
  EXPECT_NE(image.message(), "");
  EXPECT_EQ(image.ReadWindow(0, 0, 97, 61, b), ZR_ECORRUPT);
  ASSERT_EQ(image.ReadWindow(0, 0, 97, 29, b), zarn::kOk);
  ExpectWindow(1, b.get(), *ref, {0, 0, 97, 29}, "the same Image after the failure");
}

// ---------------------------------------------------------------------------------------
// Hostile headers: sizes that promise far more than the file holds cost no memory of
// that size and fail at once.

// A little-endian TIFF whose directory holds `fields` (tag, type, count 1, value) and
// whose one strip or tile, `data`, follows the directory.
Bytes HostileTiff(std::vector<std::array<std::uint32_t, 3>> fields, const Bytes& data) {
  std::sort(fields.begin(), fields.end());
  Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t dataOffset = static_cast<std::uint32_t>(8 + 2 + 12 * fields.size() + 4);
  put(fields.size(), 2);
  for (const auto& [tag, type, value] : fields) {
    put(tag, 2);
    put(type, 2);
    put(1, 4);
    const bool offsets = tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS;
    put(offsets ? dataOffset : value, 4);  // a SHORT sits in the low half
  }
  put(0, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST_F(TiffTest, HostileSizesCostNoMemory) {
  constexpr std::uint32_t kShort = TIFF_SHORT, kLong = TIFF_LONG;
  const Bytes lzwJunk{0x80, 0x00, 0x20, 0x50, 0x38, 0x24, 0x16, 0x0D, 0x07, 0x84, 0x42, 0x61};
  const auto strips = [&](std::uint32_t w, std::uint32_t h, std::uint32_t rows,
                          std::uint32_t compression, std::uint32_t spp, std::uint32_t bits) {
    return HostileTiff({{TIFFTAG_IMAGEWIDTH, kLong, w},
                        {TIFFTAG_IMAGELENGTH, kLong, h},
                        {TIFFTAG_BITSPERSAMPLE, kShort, bits},
                        {TIFFTAG_COMPRESSION, kShort, compression},
                        {TIFFTAG_PHOTOMETRIC, kShort, spp == 3 ? 2u : 1u},
                        {TIFFTAG_SAMPLESPERPIXEL, kShort, spp},
                        {TIFFTAG_STRIPOFFSETS, kLong, 0},
                        {TIFFTAG_ROWSPERSTRIP, kLong, rows},
                        {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<std::uint32_t>(lzwJunk.size())}},
                       lzwJunk);
  };
  const struct {
    const char* what;
    Bytes file;
    Window window;
    std::int32_t code;
  } cases[] = {
      {"a row of 2 GiB", strips(0x7FFFFFFF, 1, 1, COMPRESSION_NONE, 1, 8), {0, 0, 64, 64},
       ZR_ETOOLARGE},
      {"a row of 3 x 16-bit samples, 384 KiB", strips(65536, 1, 1, COMPRESSION_LZW, 3, 16),
       {0, 0, 64, 64}, ZR_ECORRUPT},
      {"four billion one-row strips, one given",
       strips(16, 0xFFFFFFFF, 1, COMPRESSION_LZW, 1, 8), {0, 2000000000, 64, 64}, ZR_ECORRUPT},
      {"one strip of 60000 x 60000, window at its foot",
       strips(60000, 60000, 60000, COMPRESSION_LZW, 1, 8), {0, 59990, 64, 8}, ZR_ECORRUPT},
      {"a tile of 65536 x 65536 x 3 x 16 bits",
       HostileTiff({{TIFFTAG_IMAGEWIDTH, kLong, 65536},
                    {TIFFTAG_IMAGELENGTH, kLong, 65536},
                    {TIFFTAG_BITSPERSAMPLE, kShort, 16},
                    {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_RGB},
                    {TIFFTAG_SAMPLESPERPIXEL, kShort, 3},
                    {TIFFTAG_TILEWIDTH, kLong, 65536},
                    {TIFFTAG_TILELENGTH, kLong, 65536},
                    {TIFFTAG_TILEOFFSETS, kLong, 0},
                    {TIFFTAG_TILEBYTECOUNTS, kLong, 12}},
                   lzwJunk),
       {0, 0, 64, 64}, ZR_ETOOLARGE},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.Write("hostile.tif", c.file);
    zarn_test::ResetLargestAllocation();
    EXPECT_EQ(Read(path, c.window).code, c.code) << c.what;
    EXPECT_LT(zarn_test::LargestAllocation(), std::size_t{4} << 20) << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// The thread's kept image, and several threads at once.

TEST_F(TiffTest, ReplacedFileIsReadAfresh) {
  const std::string path = dir_ / "chart.tif";
  const auto write = [&](std::uint16_t level) {
    Palette map{{0, level}, {0, level}, {0, level}};
    WritePaletteTiff(dir_ / "next.tif", 8, 8, 1, std::vector<std::uint8_t>(64, 1), map);
    fs::rename(dir_ / "next.tif", path);  // a new inode at the same path
  };
  write(0x8000);
  const Decoded first = Read(path, {0, 0, 8, 8});
  ASSERT_GT(first.code, 0);
  EXPECT_EQ(first.bitmap->at(3, 3), gdi::MakePixel(0x80, 0x80, 0x80));
  write(0x4000);
  const Decoded second = Read(path, {0, 0, 8, 8});
  ASSERT_GT(second.code, 0);
  EXPECT_EQ(second.bitmap->at(3, 3), gdi::MakePixel(0x40, 0x40, 0x40));
}

bool SameBitmap(const gdi::Bitmap& a, const gdi::Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format &&
         (a.format == gdi::Format::Rgb32 || a.palette == b.palette) && a.bits == b.bits;
}

TEST_F(TiffTest, ThreadsAgreeWithOneThread) {
  if (!HaveSamples()) {
    GTEST_SKIP() << "no samples under " << kSamples;
  }
  std::vector<std::string> files;
  for (const char* name : {"/drg/Admiralty-0463-2.tif", "/drg/o39075g2.tif", "/drg/UTM2GTIF.TIF",
                           "/generated/drg/o39075g2_drgstyle_lzw.tif"})
    if (fs::exists(kSamples + name)) files.push_back(kSamples + name);
  ASSERT_GE(files.size(), 2u);
  // The overview's strips and the whole image (which the reader splits in two itself).
  const std::vector<Window> windows = {{0, 0, 4000, 4000}, {0, 0, 2000, 240},
                                       {0, 240, 2000, 240}, {0, 1440, 2000, 240},
                                       {-100, 700, 300, 300}};
  std::vector<std::vector<std::shared_ptr<gdi::Bitmap>>> expected(files.size());
  for (std::size_t f = 0; f < files.size(); ++f)
    for (const Window& v : windows) {
      const Decoded d = Read(files[f], v);
      ASSERT_GT(d.code, 0) << files[f];
      expected[f].push_back(d.bitmap);
    }
  std::vector<int> differences(files.size(), 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t f = 0; f < files.size(); ++f)
      threads.emplace_back([&, f] {
        for (int round = 0; round < 3; ++round)
          for (std::size_t i = 0; i < windows.size(); ++i) {
            const Decoded d = Read(files[f], windows[i]);
            if (d.code <= 0 || !SameBitmap(*d.bitmap, *expected[f][i])) ++differences[f];
          }
      });
  }
  for (std::size_t f = 0; f < files.size(); ++f) EXPECT_EQ(differences[f], 0) << files[f];
}

}  // namespace
