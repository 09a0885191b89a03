// SPDX-License-Identifier: MIT
// The platform's picture loaders against independent decoders of the same samples, and
// against files that are damaged, empty, missing or not files at all.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Before Qt's headers, whose "signals" keyword would clash with GLib's.
#ifdef OV_HAVE_RSVG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

#include <QGuiApplication>

#include <emf2svg.h>

#include "command.h"
#include "loaders.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kSamples = OV_SAMPLES_DIR;
const std::string kConvert = OV_CONVERT;

std::vector<std::string> SamplesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kSamples + "/legacy/" + dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An RGB picture with eight bits a sample, as a reference decoder gives it.
struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;  // r, g, b a pixel, rows top-down
  gdi::Pixel at(int x, int y) const {
    const std::uint8_t* p = &samples[(static_cast<std::size_t>(y) * width + x) * 3];
    return gdi::MakePixel(p[0], p[1], p[2]);
  }
};

// Reads a binary PPM (P6) of 8 or 16 bits a sample, rounding 16-bit samples to the
// nearest 8-bit value; false when the text is not one.
bool ParsePpm(const std::string& text, Rgb& out) {
  std::size_t at = 0;
  const auto token = [&]() -> std::string {
    for (;;) {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (at < text.size() && text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  };
  if (token() != "P6") return false;
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  const std::string maxval = token();
  if ((maxval != "255" && maxval != "65535") || out.width < 1 || out.height < 1) return false;
  ++at;  // the one white-space byte before the samples
  const std::size_t bytes = maxval == "255" ? 1 : 2;
  const std::size_t count = static_cast<std::size_t>(out.width) * out.height * 3;
  if (text.size() - at < count * bytes) return false;
  out.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data() + at + i * bytes);
    const unsigned wide = p[0] << 8 | p[1];
    out.samples[i] = bytes == 1 ? p[0] : static_cast<std::uint8_t>((wide * 255 + 32767) / 65535);
  }
  return true;
}

// ImageMagick's decoding of `spec`, put over white, at its own depth (its "-depth 8"
// truncates some 16-bit samples where the loader rounds them).
bool ConvertReference(const std::string& spec, Rgb& out) {
  const auto result = testcmd::RunCommand(testcmd::ShellQuote(kConvert) + " " +
                                          testcmd::ShellQuote(spec) +
                                          " -background white -flatten ppm:- 2>/dev/null");
  return result.exitCode == 0 && ParsePpm(result.output, out);
}

struct Difference {
  int largest = 0;         // the largest difference of one sample
  double over = 0;         // the share of pixels with a sample differing by more than `limit`
  std::string firstOver;   // where the first such pixel is, and its two values
};

Difference Compare(const gdi::Bitmap& got, const Rgb& want, int limit) {
  Difference d;
  std::size_t overCount = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const gdi::Pixel a = got.at(x, y), b = want.at(x, y);
      const int diff = std::max({std::abs(gdi::Red(a) - gdi::Red(b)),
                                 std::abs(gdi::Green(a) - gdi::Green(b)),
                                 std::abs(gdi::Blue(a) - gdi::Blue(b))});
      d.largest = std::max(d.largest, diff);
      if (diff > limit) {
        if (overCount++ == 0) {
          std::ostringstream s;
          s << "(" << x << "," << y << ") " << std::hex << a << " vs " << b;
          d.firstOver = s.str();
        }
      }
    }
  }
  d.over = static_cast<double>(overCount) / (static_cast<double>(want.width) * want.height);
  return d;
}

void ExpectWellFormed(const viewer::LoadedPicture& p, const std::string& file) {
  ASSERT_TRUE(p.bitmap) << file << ": " << p.error;
  EXPECT_TRUE(p.error.empty()) << file;
  EXPECT_EQ(p.bitmap->format, gdi::Format::Rgb32) << file;
  ASSERT_EQ(p.bitmap->bits.size(), p.bitmap->stride() * p.bitmap->height) << file;
  for (int y = 0; y < p.bitmap->height; ++y)
    for (int x = 0; x < p.bitmap->width; ++x)
      ASSERT_EQ(p.bitmap->at(x, y) >> 24, 0xFFu) << file << " (" << x << "," << y << ")";
}

// Raster pictures and Windows metafiles against ImageMagick, exactly. WMF goes through
// libwmf in both; JPEG through the system's libjpeg in both, with the same inverse DCT
// and upsampling, so no level of difference is allowed; GIF through two LZW decoders.
struct ReferenceCase {
  const char* dir;
  const char* key;
  const char* frame;  // appended to the file name for convert
  int limit;          // largest difference of a sample that counts as equal
  double share;       // the share of pixels allowed past `limit`
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.dir; }

class AgainstImageMagick : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstImageMagick, EverySampleMatches) {
  const ReferenceCase& c = GetParam();
  const auto files = SamplesIn(c.dir);
  if (files.empty()) GTEST_SKIP() << "no samples in " << kSamples << "/legacy/" << c.dir;
  if (kConvert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto picture = viewer::LoadPlatformPicture(file, c.key);
    ExpectWellFormed(picture, file);
    if (!picture.bitmap) continue;
    Rgb want;
    ASSERT_TRUE(ConvertReference(file + c.frame, want)) << "convert could not read it";
    ASSERT_EQ(picture.bitmap->width, want.width);
    ASSERT_EQ(picture.bitmap->height, want.height);
    const Difference d = Compare(*picture.bitmap, want, c.limit);
    EXPECT_LE(d.over, c.share) << "largest difference " << d.largest << ", first at "
                               << d.firstOver;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, AgainstImageMagick,
                         ::testing::Values(ReferenceCase{"gif", "gif", "[0]", 0, 0.0},
                                           ReferenceCase{"jpeg", "jpg", "", 0, 0.0},
                                           ReferenceCase{"wmf", "wmf", "", 0, 0.0}),
                         [](const auto& info) { return std::string(info.param.dir); });

// The SVG libemf2svg makes of an enhanced metafile, as the loader asks for it. The
// library is loaded out of the global scope, as the loader loads it, so that libwmf
// keeps its own functions.
std::string EmfToSvg(const std::string& emf) {
  using Call = int (*)(char*, std::size_t, char**, std::size_t*, generatorOptions*);
  void* library = ::dlopen("libemf2svg.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return {};
  const auto emf2svg = reinterpret_cast<Call>(::dlsym(library, "emf2svg"));
  if (emf2svg == nullptr) return {};
  std::string contents = emf;
  generatorOptions options{};
  options.nameSpace = nullptr;
  options.svgDelimiter = true;
  char* out = nullptr;
  std::size_t length = 0;
  std::string svg;
  if (emf2svg(contents.data(), contents.size(), &out, &length, &options) && out)
    svg.assign(out, length);
  std::free(out);
  return svg;
}

#ifdef OV_HAVE_RSVG
// librsvg's drawing of the SVG over white, at its own size.
bool RenderWithRsvg(const std::string& svg, Rgb& out) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return false;
  }
  // The calls of the librsvg that Debian 12 has, deprecated in later ones.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  RsvgDimensionData size{};
  rsvg_handle_get_dimensions(handle, &size);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const bool drawn = rsvg_handle_render_cairo(handle, cr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  out.width = size.width;
  out.height = size.height;
  out.samples.resize(static_cast<std::size_t>(size.width) * size.height * 3);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < size.width; ++x) {
      std::uint8_t* p = &out.samples[(static_cast<std::size_t>(y) * size.width + x) * 3];
      p[0] = gdi::Red(row[x]);
      p[1] = gdi::Green(row[x]);
      p[2] = gdi::Blue(row[x]);
    }
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return drawn;
}
#endif

// ImageMagick cannot read an enhanced metafile here, so the SVG libemf2svg makes of it
// is drawn by a second renderer (librsvg) and compared with the loader's drawing by
// Qt SVG: anti-aliased edges may differ, the rest may not.
TEST(Emf, SamplesMatchAnotherRendererOfTheirSvg) {
  const auto files = SamplesIn("emf");
  if (files.empty()) GTEST_SKIP() << "no samples in " << kSamples << "/legacy/emf";
#ifndef OV_HAVE_RSVG
  GTEST_SKIP() << "librsvg is not installed";
#else
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto picture = viewer::LoadPlatformPicture(file, "emf");
    ExpectWellFormed(picture, file);
    if (!picture.bitmap) continue;
    Rgb want;
    ASSERT_TRUE(RenderWithRsvg(EmfToSvg(ReadFile(file)), want));
    ASSERT_EQ(picture.bitmap->width, want.width);
    ASSERT_EQ(picture.bitmap->height, want.height);
    const Difference d = Compare(*picture.bitmap, want, 48);
    EXPECT_LE(d.over, 0.005) << "largest difference " << d.largest << ", first at "
                             << d.firstOver;
  }
#endif
}

// What the drawing in Pillow's sample is, read off its records: a red disc with a black
// rim on white, the disc's box from 7,8 to 1331,1331 in a picture whose bounds start at
// -256,-256 and are 1625 units a side.
TEST(Emf, SampleDrawsARedDiscOnWhite) {
  const std::string file = kSamples + "/legacy/emf/pillow_drawing.emf";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  const auto picture = viewer::LoadPlatformPicture(file, "emf");
  ASSERT_TRUE(picture.bitmap) << picture.error;
  const gdi::Bitmap& b = *picture.bitmap;
  EXPECT_EQ(b.width, 1625);
  EXPECT_EQ(b.height, 1625);
  std::size_t red = 0, white = 0, black = 0;
  double sumX = 0, sumY = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const gdi::Pixel p = b.at(x, y);
      if (p == gdi::MakePixel(255, 0, 0)) {
        ++red;
        sumX += x;
        sumY += y;
      } else if (p == gdi::White) {
        ++white;
      } else if (p == gdi::MakePixel(0, 0, 0)) {
        ++black;
      }
    }
  const double all = static_cast<double>(b.width) * b.height;
  const double disc = 3.14159265 * 656.0 * 656.0;  // inside the rim
  EXPECT_NEAR(red / all, disc / all, 0.02);
  EXPECT_NEAR(white / all, 1 - 3.14159265 * 668.0 * 668.0 / all, 0.02);
  EXPECT_GT(black, 2 * 3.14159265 * 662 * 10);  // a rim some ten units wide
  EXPECT_NEAR(sumX / red, 256 + 669, 3);
  EXPECT_NEAR(sumY / red, 256 + 669, 3);
}

std::string SampleOf(const char* dir) {
  const auto files = SamplesIn(dir);
  return files.empty() ? std::string() : files.front();
}

struct KindCase {
  const char* key;
  const char* dir;
};
const KindCase kKinds[] = {{"gif", "gif"}, {"jpg", "jpeg"}, {"wmf", "wmf"}, {"emf", "emf"}};

void ExpectRefused(const std::string& path, const char* key, const std::string& what) {
  const auto picture = viewer::LoadPlatformPicture(path, key);
  EXPECT_FALSE(picture.bitmap) << key << " " << what;
  EXPECT_FALSE(picture.error.empty()) << key << " " << what;
}

// Damaged files, and paths that are no file to read, give a reason and no bitmap.
TEST(BadFiles, AreRefusedWithAReason) {
  TempDir dir;
  std::mt19937 random(12345);
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.key);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    ExpectRefused(dir.Write(std::string("noise.") + k.key, noise), k.key, "random bytes");
    ExpectRefused(dir.Write(std::string("empty.") + k.key, ""), k.key, "empty");
    const auto missing = viewer::LoadPlatformPicture(dir / (std::string("m.") + k.key), k.key);
    EXPECT_FALSE(missing.bitmap);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
    ExpectRefused(dir.path(), k.key, "a directory");
    // A FIFO with no writer is refused at once rather than waited on.
    const std::string fifo = dir / (std::string("fifo.") + k.key);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto pipe = viewer::LoadPlatformPicture(fifo, k.key);
    EXPECT_FALSE(pipe.bitmap);
    EXPECT_EQ(pipe.error, "not a regular file");

    const std::string sample = SampleOf(k.dir);
    if (sample.empty()) continue;
    const std::string whole = ReadFile(sample);
    const auto full = viewer::LoadPlatformPicture(sample, k.key);
    ASSERT_TRUE(full.bitmap) << full.error;
    // Cut short at several places: in the header, and partway into the drawing.
    for (const std::size_t keep : {std::size_t{10}, std::size_t{60}, whole.size() / 2}) {
      const auto picture = viewer::LoadPlatformPicture(
          dir.Write(std::string("cut.") + k.key, whole.substr(0, keep)), k.key);
      // A reader may show what it got of a picture cut short; then it is whole-sized.
      if (picture.bitmap) {
        EXPECT_TRUE(picture.error.empty());
        EXPECT_EQ(picture.bitmap->width, full.bitmap->width) << "cut to " << keep;
        EXPECT_EQ(picture.bitmap->height, full.bitmap->height) << "cut to " << keep;
      } else {
        EXPECT_FALSE(picture.error.empty()) << "cut to " << keep;
      }
    }
    // The header of the right kind followed by noise.
    std::string mangled = whole.substr(0, std::min<std::size_t>(whole.size(), 120)) + noise;
    const auto picture =
        viewer::LoadPlatformPicture(dir.Write(std::string("mangled.") + k.key, mangled), k.key);
    EXPECT_NE(!picture.bitmap, picture.error.empty()) << "mangled";
  }
}

// Each key takes its own kind of picture only, whatever the file's name.
TEST(BadFiles, AnotherKindIsRefused) {
  for (const KindCase& k : kKinds) {
    const std::string sample = SampleOf(k.dir);
    if (sample.empty()) GTEST_SKIP() << "no samples in " << kSamples << "/legacy/" << k.dir;
    for (const KindCase& other : kKinds) {
      if (&other == &k) continue;
      ExpectRefused(sample, other.key, std::string("a ") + k.key + " file");
    }
  }
  const auto picture = viewer::LoadPlatformPicture(SampleOf("gif"), "png");
  EXPECT_FALSE(picture.bitmap);
  EXPECT_NE(picture.error.find("png"), std::string::npos) << picture.error;
}

void PutLe16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A picture whose header asks for more than a bitmap may hold is refused before its
// pixels are made.
TEST(BadFiles, AbsurdSizesAreRefused) {
  TempDir dir;
  struct Case {
    const char* key;
    std::string file;
  };
  std::vector<Case> cases;
  {
    // A GIF screen of 65535 x 65535 holding one pixel.
    std::string gif = "GIF89a";
    gif += std::string("\xFF\xFF\xFF\xFF\x80\x00\x00", 7);
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);        // two colours
    gif += std::string(",\0\0\0\0\1\0\1\0\0", 10);           // one 1 x 1 image
    gif += std::string("\x02\x02\x44\x01\x00;", 6);          // its pixel, and the end
    cases.push_back({"gif", gif});
  }
  if (const std::string s = SampleOf("jpeg"); !s.empty()) {
    // A real JPEG whose frame header claims 60000 x 60000.
    std::string jpeg = ReadFile(s);
    const std::size_t sof = jpeg.find("\xFF\xC0", 2);
    if (sof != std::string::npos) {
      jpeg[sof + 5] = static_cast<char>(60000 >> 8);
      jpeg[sof + 6] = static_cast<char>(60000 & 0xFF);
      jpeg[sof + 7] = static_cast<char>(60000 >> 8);
      jpeg[sof + 8] = static_cast<char>(60000 & 0xFF);
      cases.push_back({"jpg", jpeg});
    }
  }
  if (const std::string s = kSamples + "/legacy/wmf/pillow_drawing.wmf"; fs::exists(s)) {
    // A placeable metafile whose box is 30000 units at one unit an inch.
    std::string wmf = ReadFile(s);
    PutLe16(wmf, 6, 0);
    PutLe16(wmf, 8, 0);
    PutLe16(wmf, 10, 30000);
    PutLe16(wmf, 12, 30000);
    PutLe16(wmf, 14, 1);
    unsigned sum = 0;  // the header's check word
    for (std::size_t i = 0; i < 20; i += 2)
      sum ^= static_cast<std::uint8_t>(wmf[i]) | static_cast<std::uint8_t>(wmf[i + 1]) << 8;
    PutLe16(wmf, 20, sum);
    cases.push_back({"wmf", wmf});
  }
  if (const std::string s = kSamples + "/legacy/emf/pillow_drawing.emf"; fs::exists(s)) {
    // Bounds of 2,000,000 device units a side.
    std::string emf = ReadFile(s);
    PutLe32(emf, 8, 0);
    PutLe32(emf, 12, 0);
    PutLe32(emf, 16, 2000000);
    PutLe32(emf, 20, 2000000);
    cases.push_back({"emf", emf});
  }
  for (const Case& c : cases) {
    const auto picture =
        viewer::LoadPlatformPicture(dir.Write(std::string("big.") + c.key, c.file), c.key);
    EXPECT_FALSE(picture.bitmap) << c.key;
    EXPECT_NE(picture.error.find("too large"), std::string::npos) << c.key << ": "
                                                                  << picture.error;
  }
}

// Transparent parts come out white, and the key is taken in any letter case.
TEST(Gif, TransparencyIsWhiteAndTheKeyIgnoresCase) {
  TempDir dir;
  // 2 x 1: a red pixel, then one of the transparent colour (index 1, which is black).
  std::string gif = "GIF89a";
  gif += std::string("\x02\x00\x01\x00\x80\x00\x00", 7);
  gif += std::string("\xFF\x00\x00\x00\x00\x00", 6);
  gif += std::string("\x21\xF9\x04\x01\x00\x00\x01\x00", 8);  // index 1 is transparent
  gif += std::string(",\0\0\0\0\2\0\1\0\0", 10);
  gif += std::string("\x02\x02\x44\x0A\x00;", 6);  // LZW: clear, 0, 1, end
  const auto picture = viewer::LoadPlatformPicture(dir.Write("t.gif", gif), "GIF");
  ASSERT_TRUE(picture.bitmap) << picture.error;
  ASSERT_EQ(picture.bitmap->width, 2);
  ASSERT_EQ(picture.bitmap->height, 1);
  EXPECT_EQ(picture.bitmap->at(0, 0), gdi::MakePixel(255, 0, 0));
  EXPECT_EQ(picture.bitmap->at(1, 0), gdi::White);
}

// An animation shows its first frame.
TEST(Gif, AnAnimationGivesItsFirstFrame) {
  TempDir dir;
  // 1 x 1, two frames: red (index 0), then blue (index 1).
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  gif += std::string(",\0\0\0\0\1\0\1\0\0", 10);
  gif += std::string("\x02\x02\x44\x01\x00", 5);  // clear, 0, end
  gif += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // a tenth of a second
  gif += std::string(",\0\0\0\0\1\0\1\0\0", 10);
  gif += std::string("\x02\x02\x4C\x01\x00;", 6);  // clear, 1, end
  const auto picture = viewer::LoadPlatformPicture(dir.Write("a.gif", gif), "gif");
  ASSERT_TRUE(picture.bitmap) << picture.error;
  ASSERT_EQ(picture.bitmap->width, 1);
  ASSERT_EQ(picture.bitmap->height, 1);
  EXPECT_EQ(picture.bitmap->at(0, 0), gdi::MakePixel(255, 0, 0));
}

// An EXIF orientation does not turn the picture: rows come as they are stored.
TEST(Jpeg, ExifOrientationIsNotApplied) {
  const std::string file = kSamples + "/legacy/jpeg/im_input.jpg";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  const std::string plain = ReadFile(file);
  // APP1 with a TIFF header and one IFD entry: Orientation (0x0112) = 6, "turn 90 degrees".
  const std::string tiff(
      "II*\0\x08\0\0\0"                               // little-endian, IFD at 8
      "\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"  // one entry: SHORT 6
      "\0\0\0\0",                                      // no next IFD
      26);
  const std::string app1 = std::string("\xFF\xE1\x00\x22" "Exif\0\0", 10) + tiff;
  TempDir dir;
  const std::string withExif = plain.substr(0, 2) + app1 + plain.substr(2);
  const auto turned = viewer::LoadPlatformPicture(dir.Write("turned.jpg", withExif), "jpg");
  const auto original = viewer::LoadPlatformPicture(file, "jpg");
  ASSERT_TRUE(turned.bitmap) << turned.error;
  ASSERT_TRUE(original.bitmap) << original.error;
  EXPECT_EQ(turned.bitmap->width, 70);
  EXPECT_EQ(turned.bitmap->height, 46);
  EXPECT_TRUE(turned.bitmap->bits == original.bitmap->bits);
}

// Loads on several threads at once give what one thread alone gets.
TEST(Threads, LoadsAtOnceAgreeWithLoadsAlone) {
  std::vector<std::pair<std::string, const char*>> files;
  for (const KindCase& k : kKinds)
    for (const std::string& f : SamplesIn(k.dir)) files.emplace_back(f, k.key);
  if (files.empty()) GTEST_SKIP() << "no samples in " << kSamples << "/legacy";
  std::vector<gdi::Bytes> alone;
  for (const auto& [file, key] : files) {
    const auto p = viewer::LoadPlatformPicture(file, key);
    ASSERT_TRUE(p.bitmap) << file << ": " << p.error;
    alone.push_back(p.bitmap->bits);
  }
  constexpr int kThreads = 4;
  std::vector<std::vector<bool>> same(kThreads, std::vector<bool>(files.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t n = 0; n < files.size(); ++n) {
        const std::size_t i = (n + t) % files.size();  // each thread starts elsewhere
        const auto p = viewer::LoadPlatformPicture(files[i].first, files[i].second);
        same[t][i] = p.bitmap && p.bitmap->bits == alone[i];
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(same[t][i]) << "thread " << t << ": " << files[i].first;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Drawing an enhanced metafile takes Qt's fonts, which need the application object.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
