// SPDX-License-Identifier: MIT
// ReadBMP against independent decoders (ImageMagick, ffmpeg, Pillow, netpbm): every
// sample file, files that those programs write in each variant they write, files made
// here for the variants nobody at hand writes, the suite's own overviews, and hostile
// headers. What we follow where the references disagree is said in readers/bmp.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "allocation_probe.h"
#include "bmp.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

namespace fs = std::filesystem;
using BmpTest = NoLeakTest;

Decoded ReadBmp(const std::string& path) {
  return TakeResult(ReadBMP(path.c_str(), 0, 0, 0, 0, 0, 0, 1));
}

// Our decoder straight over bytes in memory.
zarn::Code DecodeBytes(const Bytes& bytes, std::unique_ptr<gdi::Bitmap>* out = nullptr) {
  zarn::ByteReader in({bytes.data(), bytes.size()});
  std::unique_ptr<gdi::Bitmap> bitmap;
  const zarn::Code code = zarn::bmp::Decode(in, bitmap);
  if (out != nullptr) *out = std::move(bitmap);
  return code;
}

// ---------------------------------------------------------------------------------
// The reference decoders, by short name.

bool HaveTool(const std::string& name) {
  static std::map<std::string, bool> known;
  const auto it = known.find(name);
  if (it != known.end()) return it->second;
  bool have = false;
  if (name == "im" || name == "im0")
    have = !ConvertProgram().empty();
  else if (name == "pil" || name == "pil0")
    have = RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null").exitCode == 0;
  else if (name == "ff")
    have = RunCommand("command -v ffmpeg >/dev/null").exitCode == 0;
  else if (name == "pnm")
    have = RunCommand("command -v bmptopnm >/dev/null && command -v pamdepth >/dev/null")
               .exitCode == 0;
  else if (name == "ppmtobmp")
    have = RunCommand("command -v ppmtobmp >/dev/null && command -v pnmquant >/dev/null")
               .exitCode == 0;
  known[name] = have;
  return have;
}

std::optional<RgbImage> DecodeWith(const std::string& name, const std::string& path) {
  if (name == "im") {
    // ImageMagick picks the DIB coder by name only.
    const bool dib = path.size() > 4 && path.substr(path.size() - 4) == ".dib";
    return DecodeWithConvert(dib ? "DIB" : "BMP", path);
  }
  if (name == "im0" && HaveTool("im")) {
    // The colours without the alpha channel, as we show them.
    const CommandResult r = RunCommand(ShellQuote(ConvertProgram()) + " " +
                                       ShellQuote("BMP:" + path) +
                                       "[0] -alpha off -depth 8 ppm:- 2>/dev/null");
    return r.exitCode == 0 ? ParsePpm(r.output) : std::nullopt;
  }
  if (name == "pil0") {
    const CommandResult r = RunCommand(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; "
        "im = Image.open(sys.argv[1]).convert(\"RGB\"); "
        "sys.stdout.buffer.write(b\"P6 %d %d 255\\n\" % im.size + im.tobytes())' " +
        ShellQuote(path) + " 2>/dev/null");
    return r.exitCode == 0 ? ParsePpm(r.output) : std::nullopt;
  }
  if (name == "pil") return DecodeWithPillow(path);
  if (name == "ff") return DecodeWithFfmpeg(path);
  if (name == "pnm") return DecodeWithNetpbmTool("bmptopnm", path);
  return std::nullopt;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');)
    if (!name.empty()) names.push_back(name);
  return names;
}

// Expects our picture to equal each named reference that is installed; each of them
// must read the file. Returns how many references were compared.
int ExpectSameAs(const gdi::Bitmap& ours, const std::string& path, const std::string& refs) {
  int compared = 0;
  for (const std::string& name : Split(refs)) {
    if (!HaveTool(name)) continue;
    const auto reference = DecodeWith(name, path);
    if (!reference) {
      ADD_FAILURE() << name << " refuses " << path;
      continue;
    }
    ExpectSamePixels(ours, *reference, name + " on " + path);
    ++compared;
  }
  return compared;
}

// ---------------------------------------------------------------------------------
// Every sample file, with what we give and which references agree with that.

struct SampleCase {
  const char* file;
  zarn::Code code;   // kOk: a picture
  const char* refs;  // the references whose pixels ours equal
  bool indexed;
};

// Where a reference is missing from a line, it disagrees, for the reason given.
const SampleCase kSamples[] = {
    {"blauesglas_mono.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal1.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal4.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal8.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal8os2.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal8topdown.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_pal8rle.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"bmpsuite_g_rgb24.bmp", zarn::kOk, "im,ff,pil,pnm", false},
    {"bmpsuite_g_rgb32.bmp", zarn::kOk, "im,ff,pil,pnm", false},
    {"money-16-os2.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    {"pillow_hopper_rle8.bmp", zarn::kOk, "im,ff,pil,pnm", true},
    // ImageMagick's own RLE8: bmptopnm refuses its runs that end the last row.
    {"im_input.bmp", zarn::kOk, "im,ff,pil", true},
    // Headerless: ffmpeg and bmptopnm want "BM" first.
    {"im_input.dib", zarn::kOk, "im,pil", false},
    // Pillow truncates 5 and 6 bits (v * 255 / 31), netpbm scales otherwise again.
    {"bmpsuite_g_rgb16-565.bmp", zarn::kOk, "im,ff", false},
    // Pillow 9 drops the last pixel of odd RLE4 copies; bmptopnm refuses deltas.
    {"bmpsuite_g_pal4rle.bmp", zarn::kOk, "im,ff,pnm", true},
    // Deltas leave pixels unset (index 0 in all three); Pillow 9 misreads deltas.
    {"bmpsuite_q_pal4rletrns.bmp", zarn::kOk, "im,ff", true},
    {"bmpsuite_q_pal8rletrns.bmp", zarn::kOk, "im,ff", true},
    {"blauesglas_8.rle", zarn::kOk, "im,ff", true},
    // Top-down RLE, read top-down as all three show it; bmptopnm refuses it.
    {"bmpsuite_b_rletopdown.bmp", zarn::kOk, "im,ff,pil", true},
    // Runs of 255 that start on the last pixel of the bottom three rows: we, Pillow and
    // ImageMagick set that pixel, ffmpeg drops the whole run and leaves it unset.
    {"pillow_hopper_rle8_row_overflow.bmp", zarn::kOk, "im,pil", true},
    // Runs past the row end, which we clip, ImageMagick carries into the next row and
    // ffmpeg lets run into its own padding, or gives up on (RLE4): see
    // RunsPastTheRowEndAreClipped.
    {"bmpsuite_b_badrle.bmp", zarn::kOk, "", true},
    {"blauesglas_4.rle", zarn::kOk, "", true},
    {"bmpsuite_b_badbitcount.bmp", ZR_EUNSUPPORTED, "", false},  // 30000 bits
    {"corrupted-bmp.bmp", ZR_EUNSUPPORTED, "", false},           // 0 bits, 104857700 rows
    {"bmpsuite_b_shortfile.bmp", ZR_ETRUNCATED, "", false},      // 273 of 1086 bytes
};

TEST_F(BmpTest, EverySampleMatchesTheReferencesThatAgree) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples";
  const fs::path folder = LegacySample("bmp");
  std::map<std::string, const SampleCase*> table;
  for (const auto& c : kSamples) table[c.file] = &c;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto it = table.find(name);
    if (it == table.end()) {
      ADD_FAILURE() << "a sample without a line in the table";
      continue;
    }
    ++files;
    const SampleCase& c = *it->second;
    const Decoded d = ReadBmp(entry.path().string());
    ASSERT_EQ(d.code > 0 ? zarn::kOk : d.code, c.code) << ZarnStrError(d.code);
    if (c.code != zarn::kOk) continue;
    EXPECT_EQ(d.bitmap->format, c.indexed ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
    ExpectSameAs(*d.bitmap, entry.path().string(), c.refs);
  }
  EXPECT_EQ(files, static_cast<int>(std::size(kSamples))) << "a line without its sample";
}

// ---------------------------------------------------------------------------------
// RLE data rewritten so that no run, copy or delta passes a row's end: what our
// decoder makes of the original, by our rule (bmp.h), the references must make of the
// rewritten file, which leaves them nothing to disagree about.

Bytes ClipRuns(const Bytes& file) {
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 |
           std::uint32_t{file[at + 2]} << 16 | std::uint32_t{file[at + 3]} << 24;
  };
  const std::size_t offset = u32(10);
  const std::int64_t width = static_cast<std::int32_t>(u32(18));
  const std::int64_t height = std::abs(static_cast<std::int32_t>(u32(22)));
  const bool rle4 = u32(30) == 2;
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  std::size_t p = offset;
  std::int64_t x = 0, r = 0;
  auto nibble = [](const std::uint8_t* bytes, std::int64_t i) {
    return static_cast<std::uint8_t>(i & 1 ? bytes[i / 2] & 0x0F : bytes[i / 2] >> 4);
  };
  while (p + 1 < file.size()) {
    const std::uint8_t n = file[p], c = file[p + 1];
    p += 2;
    if (n > 0) {
      const std::int64_t k = std::min<std::int64_t>(n, width - x);
      if (k > 0) out.insert(out.end(), {static_cast<std::uint8_t>(k), c});
      x += k;
    } else if (c == 0) {
      out.insert(out.end(), {0, 0});
      x = 0;
      if (++r >= height) break;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      if (p + 2 > file.size()) break;
      const std::int64_t nx = std::min<std::int64_t>(x + file[p], width);
      r += file[p + 1];
      if (r >= height) break;
      out.insert(out.end(), {0, 2, static_cast<std::uint8_t>(nx - x), file[p + 1]});
      x = nx;
      p += 2;
    } else {
      const std::size_t bytes = rle4 ? (c + 1u) / 2 : c;
      if (p + bytes > file.size()) break;
      const std::uint8_t* src = &file[p];
      p += bytes + (bytes & 1);
      const std::int64_t k = std::min<std::int64_t>(c, width - x);
      for (std::int64_t i = 0; i < k; ++i) {
        const std::uint8_t v = rle4 ? static_cast<std::uint8_t>(nibble(src, i) << 4) : src[i];
        out.insert(out.end(), {1, v});  // one pixel at a time: no padding to get wrong
      }
      x += k;
    }
  }
  // The end code, and a word that ImageMagick 6 wants to read past it.
  out.insert(out.end(), {0, 1, 0, 0});
  const std::uint32_t dataSize = static_cast<std::uint32_t>(out.size() - offset);
  for (int i = 0; i < 4; ++i) {
    out[2 + i] = static_cast<std::uint8_t>(out.size() >> 8 * i);
    out[34 + i] = static_cast<std::uint8_t>(dataSize >> 8 * i);
  }
  return out;
}

// The samples whose runs pass the row end: ImageMagick carries the extra pixels into
// the next row, ffmpeg gives up on the picture (RLE4) or lets them run into its own
// padding, Pillow 9 misreads deltas. Each of those agrees with us on the clipped file.
TEST_F(BmpTest, RunsPastTheRowEndAreClipped) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples";
  const struct {
    const char* file;
    const char* refs;
  } cases[] = {
      {"bmpsuite_b_badrle.bmp", "im,ff"},
      {"pillow_hopper_rle8_row_overflow.bmp", "im,ff,pil,pnm"},
      {"blauesglas_4.rle", "im,ff"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = LegacySample(std::string("bmp/") + c.file);
    const Decoded d = ReadBmp(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    const Bytes clipped = ClipRuns(ReadFileBytes(path));
    ASSERT_NE(clipped, ReadFileBytes(path)) << "the sample has no run past a row's end";
    const std::string out = dir.Write(std::string("clipped_") + c.file, clipped);
    const Decoded again = ReadBmp(out);
    ASSERT_GT(again.code, 0);
    ExpectSamePixels(*d.bitmap, ToRgb(*again.bitmap), "ours on the clipped file");
    ExpectSameAs(*d.bitmap, out, c.refs);
  }
}

// ---------------------------------------------------------------------------------
// Files that other programs write, one per variant they write. The header is checked
// so that each case really covers what it names.

struct WrittenCase {
  const char* name;
  // %s the source PPM, %o the BMP file.
  const char* command;
  const char* tool;  // the writer, which must be installed
  std::uint32_t headerSize;
  int bits;
  std::uint32_t compression;
  const char* refs;
};

constexpr const char* kPillowSave =
    "/usr/bin/python3 -c 'import sys; from PIL import Image; "
    "Image.open(sys.argv[1]).convert(sys.argv[3]).save(sys.argv[2], \"BMP\")' %s %o ";

const WrittenCase kWritten[] = {
    // ImageMagick: BMP3 (Windows 40 bytes), BMP2 (OS/2 1.x), BMP (V5, 124 bytes).
    {"im_bmp3_24", "convert %s -type TrueColor BMP3:%o", "im", 40, 24, 0, "im,ff,pil,pnm"},
    {"im_bmp3_8", "convert %s -colors 200 -compress none BMP3:%o", "im", 40, 8, 0,
     "im,ff,pil,pnm"},
    {"im_bmp3_4", "convert %s -colors 16 BMP3:%o", "im", 40, 4, 0, "im,ff,pil,pnm"},
    {"im_bmp3_1", "convert %s -monochrome BMP3:%o", "im", 40, 1, 0, "im,ff,pil,pnm"},
    {"im_bmp3_rle8", "convert %s -colors 200 -compress RLE BMP3:%o", "im", 40, 8, 1,
     "im,ff,pil"},
    {"im_bmp3_rle8_few", "convert %s -colors 5 -compress RLE BMP3:%o", "im", 40, 8, 1,
     "im,ff,pil"},
    {"im_bmp2_24", "convert %s BMP2:%o", "im", 12, 24, 0, "im,ff,pil,pnm"},
    {"im_bmp2_8", "convert %s -colors 200 BMP2:%o", "im", 12, 8, 0, "im,ff,pil,pnm"},
    {"im_bmp2_4", "convert %s -colors 16 BMP2:%o", "im", 12, 4, 0, "im,ff,pil,pnm"},
    {"im_bmp2_1", "convert %s -monochrome BMP2:%o", "im", 12, 1, 0, "im,ff,pil,pnm"},
    {"im_v5_24", "convert %s BMP:%o", "im", 124, 24, 0, "im,ff,pil,pnm"},
    {"im_v5_565", "convert %s -define bmp:subtype=RGB565 BMP:%o", "im", 124, 16, 3, "im,ff"},
    {"im_v5_555", "convert %s -define bmp:subtype=RGB555 BMP:%o", "im", 124, 16, 3, "im,ff"},
    {"im_v5_32_alpha", "convert %s -alpha set -channel A -fx i/w +channel BMP:%o", "im", 124,
     32, 3, "im0,ff,pil0"},
    // netpbm's ppmtobmp: Windows and OS/2 1.x, 1 to 24 bits.
    {"pnm_24", "ppmtobmp -bpp 24 %s > %o", "ppmtobmp", 40, 24, 0, "im,ff,pil,pnm"},
    {"pnm_8", "pnmquant 200 %s 2>/dev/null | ppmtobmp -bpp 8 > %o", "ppmtobmp", 40, 8, 0,
     "im,ff,pil,pnm"},
    {"pnm_4", "pnmquant 16 %s 2>/dev/null | ppmtobmp -bpp 4 > %o", "ppmtobmp", 40, 4, 0,
     "im,ff,pil,pnm"},
    {"pnm_1", "ppmtopgm %s | pgmtopbm | ppmtobmp > %o", "ppmtobmp", 40, 1, 0, "im,ff,pil,pnm"},
    {"pnm_os2_24", "ppmtobmp -os2 -bpp 24 %s > %o", "ppmtobmp", 12, 24, 0, "im,ff,pil,pnm"},
    {"pnm_os2_8", "pnmquant 200 %s 2>/dev/null | ppmtobmp -os2 -bpp 8 > %o", "ppmtobmp", 12, 8, 0,
     "im,ff,pil,pnm"},
    {"pnm_os2_1", "ppmtopgm %s | pgmtopbm | ppmtobmp -os2 > %o", "ppmtobmp", 12, 1, 0,
     "im,ff,pil,pnm"},
    // ffmpeg's BMP encoder, each pixel format it writes.
    {"ff_bgr24", "ffmpeg -v error -y -i %s -pix_fmt bgr24 %o", "ff", 40, 24, 0, "im,ff,pil,pnm"},
    {"ff_bgra", "ffmpeg -v error -y -i %s -pix_fmt bgra %o", "ff", 40, 32, 0, "im0,ff,pil0"},
    {"ff_rgb555le", "ffmpeg -v error -y -i %s -pix_fmt rgb555le %o", "ff", 40, 16, 0, "im,ff"},
    {"ff_rgb565le", "ffmpeg -v error -y -i %s -pix_fmt rgb565le %o", "ff", 40, 16, 3, "im,ff"},
    {"ff_rgb444le", "ffmpeg -v error -y -i %s -pix_fmt rgb444le %o", "ff", 40, 16, 3, "im,ff"},
    {"ff_pal8", "ffmpeg -v error -y -i %s -pix_fmt pal8 %o", "ff", 40, 8, 0, "im,ff,pil,pnm"},
    {"ff_rgb8", "ffmpeg -v error -y -i %s -pix_fmt rgb8 %o", "ff", 40, 8, 0, "im,ff,pil,pnm"},
    {"ff_gray", "ffmpeg -v error -y -i %s -pix_fmt gray %o", "ff", 40, 8, 0, "im,ff,pil,pnm"},
    {"ff_monob", "ffmpeg -v error -y -i %s -pix_fmt monob %o", "ff", 40, 1, 0, "im,ff,pil,pnm"},
    // Pillow (which writes no RLE) in each mode it saves as BMP.
    {"pil_1", "1", "pil", 40, 1, 0, "im,ff,pil,pnm"},
    {"pil_L", "L", "pil", 40, 8, 0, "im,ff,pil,pnm"},
    {"pil_P", "P", "pil", 40, 8, 0, "im,ff,pil,pnm"},
    {"pil_RGB", "RGB", "pil", 40, 24, 0, "im,ff,pil,pnm"},
    {"pil_RGBA", "RGBA", "pil", 40, 32, 0, "im0,ff,pil0"},
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(std::string command, const std::string& source, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"%s", ShellQuote(source)},
                                   {"%o", ShellQuote(out)}}) {
    for (std::size_t at = command.find(key); at != std::string::npos;
         at = command.find(key, at + value.size()))
      command.replace(at, key.size(), value);
  }
  if (command.rfind("convert ", 0) == 0)
    command.replace(0, 7, ShellQuote(ConvertProgram()));
  return command;
}

// A picture of many colours, odd-sized so that every row has padding: a gradient with
// a pattern on it.
Bytes SourcePpm(int width, int height) {
  std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ppm.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)));
      ppm.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)));
      ppm.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 64 * 4 + (x ^ y) % 3));
    }
  }
  return ppm;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

class BmpWritten : public BmpTest,
                        public ::testing::WithParamInterface<std::tuple<WrittenCase, int>> {};

TEST_P(BmpWritten, ReadAsTheReferencesReadThem) {
  const auto& [c, size] = GetParam();
  if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is missing";
  if (std::string(c.command).find("convert") != std::string::npos && !HaveTool("im"))
    GTEST_SKIP() << "ImageMagick is missing";
  const int width = size == 0 ? 37 : 61, height = size == 0 ? 23 : 7;
  TempDir dir;
  const std::string source = dir.Write("source.ppm", SourcePpm(width, height));
  const std::string out = dir / "written.bmp";
  const std::string command = std::string(c.tool) == "pil"
                                  ? Expand(std::string(kPillowSave) + c.command, source, out)
                                  : Expand(c.command, source, out);
  ASSERT_EQ(RunCommand(command + " 2>/dev/null").exitCode, 0) << command;
  const Bytes file = ReadFileBytes(out);
  ASSERT_GE(file.size(), 26u);
  ASSERT_EQ(Le32(file, 14), c.headerSize);
  const int bits = c.headerSize == 12 ? file[24] | file[25] << 8 : file[28] | file[29] << 8;
  ASSERT_EQ(bits, c.bits);
  if (c.headerSize > 12) {
    ASSERT_EQ(Le32(file, 30), c.compression);
  }

  const Decoded d = ReadBmp(out);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  EXPECT_EQ(d.bitmap->format, bits <= 8 ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
  EXPECT_GT(ExpectSameAs(*d.bitmap, out, c.refs), 0);

  // The same rows top-down (a negative height), which none of these writers makes:
  // the references must show the same picture, and so must we.
  if (c.compression == 0 && c.headerSize > 12) {
    Bytes flipped = file;
    const std::size_t offset = Le32(file, 10);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    for (int r = 0; r < height; ++r)
      std::memcpy(&flipped[offset + rowBytes * r], &file[offset + rowBytes * (height - 1 - r)],
                  rowBytes);
    const std::uint32_t negative = static_cast<std::uint32_t>(-height);
    for (int i = 0; i < 4; ++i) flipped[22 + i] = static_cast<std::uint8_t>(negative >> 8 * i);
    const std::string topDown = dir.Write("topdown.bmp", flipped);
    const Decoded t = ReadBmp(topDown);
    ASSERT_GT(t.code, 0) << ZarnStrError(t.code);
    ExpectSamePixels(*t.bitmap, ToRgb(*d.bitmap), "top-down copy");
    ExpectSameAs(*t.bitmap, topDown, c.refs);
  }
}

INSTANTIATE_TEST_SUITE_P(Legacy, BmpWritten,
                         ::testing::Combine(::testing::ValuesIn(kWritten), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0 ? "_37x23" : "_61x7");
                         });

// ---------------------------------------------------------------------------------
// Files made here, for the variants no writer at hand makes, with every pixel known.

struct BmpSpec {
  int width = 1;
  int height = 1;  // negative: top-down
  std::uint32_t headerSize = 40;
  bool fileHeader = true;
  int bits = 8;
  std::uint32_t compression = 0;
  std::uint32_t colours = 0;               // the colour count field
  std::vector<gdi::Pixel> palette;         // the entries written
  std::vector<std::uint32_t> masks;        // written after a 40-byte header, or in a V2+
  std::optional<std::uint32_t> offset;     // the file header's pixel offset, if not right
  Bytes data;                              // the pixel data
};

Bytes MakeBmp(const BmpSpec& s) {
  Bytes info;
  AppendLe32(info, s.headerSize);
  if (s.headerSize == 12) {
    AppendLe16(info, static_cast<std::uint16_t>(s.width));
    AppendLe16(info, static_cast<std::uint16_t>(s.height));
    AppendLe16(info, 1);
    AppendLe16(info, static_cast<std::uint16_t>(s.bits));
  } else {
    AppendLe32(info, static_cast<std::uint32_t>(s.width));
    AppendLe32(info, static_cast<std::uint32_t>(s.height));
    AppendLe16(info, 1);
    AppendLe16(info, static_cast<std::uint16_t>(s.bits));
    AppendLe32(info, s.compression);
    AppendLe32(info, static_cast<std::uint32_t>(s.data.size()));
    AppendLe32(info, 2835);
    AppendLe32(info, 2835);
    AppendLe32(info, s.colours);
    AppendLe32(info, 0);
    const bool inHeader = s.headerSize >= 52 && s.headerSize != 64;
    for (std::size_t i = 0; inHeader && i < s.masks.size(); ++i) AppendLe32(info, s.masks[i]);
    info.resize(s.headerSize, 0);
    if (!inHeader)
      for (std::uint32_t m : s.masks) AppendLe32(info, m);
  }
  for (gdi::Pixel p : s.palette) {
    info.push_back(gdi::Blue(p));
    info.push_back(gdi::Green(p));
    info.push_back(gdi::Red(p));
    if (s.headerSize != 12) info.push_back(0);
  }
  Bytes file;
  if (s.fileHeader) {
    const std::uint32_t offset = s.offset.value_or(static_cast<std::uint32_t>(14 + info.size()));
    file = {'B', 'M'};
    AppendLe32(file, static_cast<std::uint32_t>(14 + info.size() + s.data.size()));
    AppendLe32(file, 0);
    AppendLe32(file, offset);
  }
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.data.begin(), s.data.end());
  return file;
}

// Rows of raw pixel values (indices, or what the masks pick from), given top-down,
// written bottom-up or top-down with each row padded to 32 bits.
Bytes PackRows(int width, int height, int bits, const std::vector<std::uint32_t>& values,
               bool topDown = false) {
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes data(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &data[rowBytes * (topDown ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
      if (bits < 8) {
        const int shift = 8 - bits * (x % (8 / bits) + 1);
        row[x * bits / 8] |= static_cast<std::uint8_t>(v << shift);
      } else {
        for (int i = 0; i < bits / 8; ++i)
          row[x * bits / 8 + i] = static_cast<std::uint8_t>(v >> 8 * i);
      }
    }
  }
  return data;
}

std::vector<gdi::Pixel> SomeColours(int n) {
  std::vector<gdi::Pixel> colours;
  for (int i = 0; i < n; ++i)
    colours.push_back(gdi::MakePixel(static_cast<std::uint8_t>(i * 37 + 11),
                                     static_cast<std::uint8_t>(i * 91 + 200),
                                     static_cast<std::uint8_t>(255 - i * 13)));
  return colours;
}

// A channel value of `bits` bits made 8: the top 8 kept, 1 to 4 bits moved to the top,
// 5 to 7 bits repeated.
std::uint8_t Widen(std::uint32_t v, int bits) {
  if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
  if (bits < 5) return static_cast<std::uint8_t>(v << (8 - bits));
  std::uint32_t wide = 0;
  for (int have = 0; have < 8; have += bits) wide = wide << bits | v;
  const int total = (8 + bits - 1) / bits * bits;
  return static_cast<std::uint8_t>(wide >> (total - 8));
}

struct KnownCase {
  const char* name;
  BmpSpec spec;
  std::vector<std::uint32_t> values;  // top-down raw pixel values
  std::function<gdi::Pixel(std::uint32_t)> expect;
  const char* refs;  // references that read this variant and agree
};

std::vector<std::uint32_t> Values(int width, int height, std::uint32_t limit) {
  return PatternPixels(width, height, limit, 3);
}

BmpSpec Indexed(int width, int height, int bits, int written, std::uint32_t headerSize = 40) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.headerSize = headerSize;
  s.palette = SomeColours(written);
  s.colours = headerSize == 12 || written == (1 << bits) ? 0 : static_cast<std::uint32_t>(written);
  return s;
}

std::function<gdi::Pixel(std::uint32_t)> ThroughPalette(const std::vector<gdi::Pixel>& palette) {
  return [palette](std::uint32_t i) {
    return i < palette.size() ? palette[i] : gdi::MakePixel(0, 0, 0);
  };
}

std::function<gdi::Pixel(std::uint32_t)> ThroughMasks(std::uint32_t r, std::uint32_t g,
                                                      std::uint32_t b) {
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    if (mask == 0) return std::uint8_t{0};
    const int shift = std::countr_zero(mask);
    return Widen((v & mask) >> shift, std::popcount(mask));
  };
  return [=](std::uint32_t v) {
    return gdi::MakePixel(channel(v, r), channel(v, g), channel(v, b));
  };
}

BmpSpec Masked(int width, int height, int bits, std::vector<std::uint32_t> masks,
               std::uint32_t headerSize = 40, std::uint32_t compression = 3) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.headerSize = headerSize;
  s.compression = compression;
  s.masks = std::move(masks);
  return s;
}

std::vector<KnownCase> KnownCases() {
  std::vector<KnownCase> cases;
  auto add = [&](const char* name, BmpSpec spec, std::uint32_t limit,
                 std::function<gdi::Pixel(std::uint32_t)> expect, const char* refs) {
    cases.push_back({name, std::move(spec), {}, std::move(expect), refs});
    KnownCase& c = cases.back();
    c.values = Values(c.spec.width, std::abs(c.spec.height), limit);
    c.spec.data = PackRows(c.spec.width, std::abs(c.spec.height), c.spec.bits, c.values,
                           c.spec.height < 0);
  };
  // OS/2 2.x: the whole 64-byte header and a 16-byte one, 4-byte colour entries.
  {
    BmpSpec s = Indexed(45, 17, 8, 256, 64);
    // ImageMagick 6 reads 3-byte entries after a 64-byte header; Pillow reads 4.
    add("os2v2_64_pal8", s, 256, ThroughPalette(s.palette), "pil");
    BmpSpec t = Indexed(45, 17, 4, 16, 16);
    add("os2v2_16_pal4", t, 16, ThroughPalette(t.palette), "");
    BmpSpec u = Masked(33, 9, 24, {}, 64, 0);
    add("os2v2_64_rgb24", u, 1u << 24, ThroughMasks(0xFF0000, 0xFF00, 0xFF), "im,pil");
  }
  // Headerless DIBs: OS/2 1.x core header and Windows info header.
  {
    BmpSpec s = Indexed(29, 11, 4, 16, 12);
    s.fileHeader = false;
    add("dib_core_pal4", s, 16, ThroughPalette(s.palette), "");
    BmpSpec t = Indexed(29, 11, 8, 100);
    t.fileHeader = false;
    add("dib_info_pal8_100", t, 100, ThroughPalette(t.palette), "pil");
    BmpSpec u = Masked(29, 11, 16, {0xF800, 0x07E0, 0x001F});
    u.fileHeader = false;
    add("dib_info_565", u, 1u << 16, ThroughMasks(0xF800, 0x07E0, 0x001F), "");
  }
  // 2 bits a pixel (Windows CE).
  {
    BmpSpec s = Indexed(31, 5, 2, 4);
    add("pal2", s, 4, ThroughPalette(s.palette), "");
  }
  // A colour table shorter than the indices: the rest are black.
  {
    BmpSpec s = Indexed(40, 6, 8, 3);
    add("pal8_three_colours", s, 7, ThroughPalette(s.palette), "");
    BmpSpec t = Indexed(40, 6, 4, 16);
    t.palette.resize(5);  // the pixel offset leaves room for 5 entries of the 16
    add("pal4_offset_shortens_table", t, 16, ThroughPalette(t.palette), "");
  }
  // Masks: 4-4-4, 1-5-5-5 style, 10-10-10, 2-2-2 in 32 bits, masks of a V3 header, and
  // a V4 header with BI_RGB, whose masks do not count.
  add("masks16_444", Masked(23, 7, 16, {0x0F00, 0x00F0, 0x000F}), 1u << 16,
      ThroughMasks(0x0F00, 0x00F0, 0x000F), "im,ff");
  add("masks32_101010", Masked(23, 7, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}), 0xFFFFFFFFu,
      ThroughMasks(0x3FF00000, 0x000FFC00, 0x000003FF), "");
  add("masks16_1555", Masked(23, 7, 16, {0x7C00, 0x03E0, 0x001F}), 1u << 16,
      ThroughMasks(0x7C00, 0x03E0, 0x001F), "im,ff");
  add("masks32_222", Masked(23, 7, 32, {0x30, 0x0C, 0x03}), 256, ThroughMasks(0x30, 0x0C, 0x03),
      "");
  add("masks32_bgr_in_v3", Masked(23, 7, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 56), 0xFFFFFFFFu,
      ThroughMasks(0xFF, 0xFF00, 0xFF0000), "");
  add("alphabitfields", Masked(23, 7, 32, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, 40, 6),
      0xFFFFFFFFu, ThroughMasks(0xFF00, 0xFF0000, 0xFF000000), "");
  add("v4_rgb32_masks_ignored", Masked(23, 7, 32, {0xFF, 0xFF00, 0xFF0000}, 108, 0), 0xFFFFFFFFu,
      ThroughMasks(0xFF0000, 0xFF00, 0xFF), "im,ff,pil");
  add("rgb16_default_555", Masked(23, 7, 16, {}, 40, 0), 1u << 16,
      ThroughMasks(0x7C00, 0x03E0, 0x001F), "im,ff");
  // Top-down rows.
  {
    BmpSpec s = Indexed(37, -9, 1, 2);
    add("topdown_pal1", s, 2, ThroughPalette(s.palette), "im,ff,pil");
    add("topdown_rgb24", Masked(37, -9, 24, {}, 40, 0), 1u << 24,
        ThroughMasks(0xFF0000, 0xFF00, 0xFF), "im,ff,pil");
  }
  return cases;
}

TEST_F(BmpTest, VariantsMadeHereGiveTheirPixels) {
  TempDir dir;
  for (const KnownCase& c : KnownCases()) {
    SCOPED_TRACE(c.name);
    Bytes file = MakeBmp(c.spec);
    if (std::string(c.name) == "pal4_offset_shortens_table") {
      // The count says 16 (0), the offset leaves room for the 5 written entries.
      ASSERT_EQ(Le32(file, 46), 0u);
    }
    const std::string path = dir.Write(std::string(c.name) + (c.spec.fileHeader ? ".bmp" : ".dib"),
                                       file);
    const Decoded d = ReadBmp(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    const int width = c.spec.width, height = std::abs(c.spec.height);
    ASSERT_EQ(d.bitmap->width, width);
    ASSERT_EQ(d.bitmap->height, height);
    EXPECT_EQ(d.bitmap->format, c.spec.bits <= 8 ? gdi::Format::Indexed8 : gdi::Format::Rgb32);
    int wrong = 0;
    for (int y = 0; y < height && wrong < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t v = c.values[static_cast<std::size_t>(y) * width + x];
        if (d.bitmap->at(x, y) != c.expect(v) && ++wrong <= 3)
          ADD_FAILURE() << "(" << x << "," << y << ") of value " << std::hex << v << " is "
                        << d.bitmap->at(x, y) << " not " << c.expect(v);
      }
    }
    ExpectSameAs(*d.bitmap, path, c.refs);
  }
}

// ---------------------------------------------------------------------------------
// RLE made here: every rule of bmp.h on a picture small enough to write out. Rows are
// given top first, one letter a pixel: R, G, B, Y for indices 0 to 3.

const std::vector<gdi::Pixel> kRgby = {gdi::MakePixel(255, 0, 0), gdi::MakePixel(0, 255, 0),
                                       gdi::MakePixel(0, 0, 255), gdi::MakePixel(255, 255, 0)};

std::string Letters(const gdi::Bitmap& b) {
  std::string s;
  for (int y = 0; y < b.height; ++y) {
    if (y > 0) s += '|';
    for (int x = 0; x < b.width; ++x) s += "RGBY"[b.row(y)[x] & 3];
  }
  return s;
}

struct RleCase {
  const char* name;
  int width, height;  // negative height: top-down
  bool rle4;
  Bytes data;
  zarn::Code code;
  const char* rows;   // what we show, top row first
  const char* refs;   // references that show the same
};

const RleCase kRle[] = {
    // Two pixels, a delta over one pixel and one row, one pixel, end of row, a run on the
    // top row: every pixel not set is index 0 (R).
    {"delta_leaves_index_0", 4, 3, false, {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 4, 3, 0, 0, 0, 1},
     zarn::kOk, "YYYY|RRRB|GGRR", "im,ff"},
    {"end_of_picture_early", 4, 3, false, {3, 2, 0, 1}, zarn::kOk, "RRRR|RRRR|BBBR", "im,ff"},
    // A run of 6 on a row of 4: the rest of it, and the next run, are dropped.
    {"run_past_row_end", 4, 3, false, {6, 3, 1, 2, 0, 0, 1, 1, 0, 1}, zarn::kOk,
     "RRRR|GRRR|YYYY", "ff"},
    {"copy_past_row_end", 4, 3, false, {0, 5, 1, 2, 3, 1, 2, 0, 1, 3, 0, 0, 1, 1, 0, 1},
     zarn::kOk, "RRRR|GRRR|GBYG", "ff"},
    {"delta_past_right_edge", 4, 3, false, {1, 1, 0, 2, 5, 0, 1, 2, 0, 0, 1, 3, 0, 1},
     zarn::kOk, "RRRR|YRRR|GRRR", "ff"},
    {"delta_past_last_row", 4, 3, false, {1, 1, 0, 2, 1, 7, 1, 2, 0, 1}, zarn::kOk,
     "RRRR|RRRR|GRRR", "im,ff"},
    // No end-of-picture code: fine once the last row is reached, cut short before.
    {"no_end_code_on_last_row", 2, 2, false, {2, 1, 0, 0, 1, 2}, zarn::kOk, "BR|GG", "ff"},
    {"no_end_code_before_last_row", 2, 3, false, {2, 1, 0, 0, 1, 2}, ZR_ETRUNCATED, "", ""},
    {"copy_cut_short", 8, 2, false, {0, 6, 1, 2, 3}, ZR_ETRUNCATED, "", ""},
    {"delta_cut_short", 8, 2, false, {1, 1, 0, 2, 1}, ZR_ETRUNCATED, "", ""},
    // RLE4: a run alternates its two nibbles, an odd copy is padded to a word.
    {"rle4_odd_copy", 5, 3, true, {3, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 0, 0, 1}, zarn::kOk,
     "RRRRR|GBYRR|GBGRR", "im,ff"},
    {"rle4_run_past_row_end", 5, 3, true, {7, 0x12, 0, 0, 0, 3, 0x12, 0x30, 0, 0, 0, 1},
     zarn::kOk, "RRRRR|GBYRR|GBGBG", ""},
    {"rle4_copy_of_255", 255, 1, true, [] {
       Bytes d = {0, 255};
       for (int i = 0; i < 128; ++i) d.push_back(i % 2 ? 0x33 : 0x12);
       d.insert(d.end(), {0, 1});
       return d;
     }(),
     zarn::kOk, nullptr, "im,ff"},
    // Top-down: the first row of the data is the top row.
    {"top_down", 4, -3, false, {2, 1, 0, 0, 3, 2, 0, 1}, zarn::kOk, "GGRR|BBBR|RRRR", "ff"},
};

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class BmpRle : public BmpTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(BmpRle, GiveTheDocumentedPixels) {
  const RleCase& c = GetParam();
  BmpSpec s;
  s.width = c.width;
  s.height = c.height;
  s.bits = c.rle4 ? 4 : 8;
  s.compression = c.rle4 ? 2 : 1;
  s.palette = kRgby;
  s.palette.resize(c.rle4 ? 16 : 256, gdi::MakePixel(0, 0, 0));
  s.data = c.data;
  // ImageMagick 6 reads on past the end code and refuses a file that ends right there;
  // bytes after the end code are ignored by us.
  if (c.data.size() >= 2 && c.data[c.data.size() - 2] == 0 && c.data.back() == 1)
    s.data.insert(s.data.end(), {0, 0});
  TempDir dir;
  const std::string path = dir.Write("rle.bmp", MakeBmp(s));
  const Decoded d = ReadBmp(path);
  if (c.code != zarn::kOk) {
    EXPECT_EQ(d.code, c.code) << ZarnStrError(d.code);
    return;
  }
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  if (c.rows != nullptr) {
    EXPECT_EQ(Letters(*d.bitmap), c.rows);
  }
  ExpectSameAs(*d.bitmap, path, c.refs);
}

INSTANTIATE_TEST_SUITE_P(Legacy, BmpRle, ::testing::ValuesIn(kRle),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// The suite's own overviews: gdi::SaveBmp's files read back exactly, Indexed8 pictures
// as the colours they showed.

TEST_F(BmpTest, SaveBmpFilesReadBackExactly) {
  TempDir dir;
  for (const auto& [w, h, format] : {std::tuple{37, 23, gdi::Format::Rgb32},
                                     std::tuple{1, 1, gdi::Format::Rgb32},
                                     std::tuple{1501, 203, gdi::Format::Rgb32},
                                     std::tuple{30, 17, gdi::Format::Indexed8}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto picture = gdi::NewBitmap(w, h, format);
    ASSERT_TRUE(picture);
    const auto values = PatternPixels(w, h, format == gdi::Format::Rgb32 ? 1u << 24 : 256, 11);
    for (int i = 0; i < 256; ++i) picture->palette[i] = SomeColours(256)[i];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = values[static_cast<std::size_t>(y) * w + x];
        if (format == gdi::Format::Rgb32)
          picture->row32(y)[x] = 0xFF000000u | v;
        else
          picture->row(y)[x] = static_cast<std::uint8_t>(v);
      }
    }
    const std::string path = dir / "overview.bmp";
    std::string error;
    ASSERT_TRUE(gdi::SaveBmp(*picture, path, &error)) << error;
    const Decoded d = ReadBmp(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    ASSERT_EQ(d.bitmap->format, gdi::Format::Rgb32);
    ExpectSamePixels(*d.bitmap, ToRgb(*picture), "SaveBmp's file");
  }
}

// ---------------------------------------------------------------------------------
// Refusals, with their codes, and hostile headers that must cost no large allocation.

BmpSpec Plain8(int width, int height) {
  BmpSpec s = Indexed(width, height, 8, 256);
  s.data = PackRows(width, height, 8, Values(width, height, 256));
  return s;
}

TEST_F(BmpTest, RefusedVariantsGiveTheirCodes) {
  auto with = [](BmpSpec s, auto change) {
    change(s);
    return MakeBmp(s);
  };
  const BmpSpec base = Plain8(16, 4);
  Bytes notBmp = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes array = MakeBmp(base);
  array[1] = 'A';  // an OS/2 bitmap array
  Bytes dibPlanes = MakeBmp(base);
  dibPlanes.erase(dibPlanes.begin(), dibPlanes.begin() + 14);
  dibPlanes[12] = 2;  // not planes = 1: not a DIB
  const struct {
    const char* what;
    Bytes file;
    zarn::Code code;
  } cases[] = {
      {"another format", notBmp, ZR_EFORMAT},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, ZR_EFORMAT},
      {"a DIB header with two planes", dibPlanes, ZR_EFORMAT},
      {"OS/2 bitmap array", array, ZR_EUNSUPPORTED},
      {"JPEG inside", with(base, [](BmpSpec& s) { s.compression = 4; s.bits = 0; }),
       ZR_EUNSUPPORTED},
      {"PNG inside", with(base, [](BmpSpec& s) { s.compression = 5; }), ZR_EUNSUPPORTED},
      {"CMYK", with(base, [](BmpSpec& s) { s.compression = 11; }), ZR_EUNSUPPORTED},
      {"OS/2 Huffman 1D",
       with(base, [](BmpSpec& s) { s.headerSize = 64; s.bits = 1; s.compression = 3; }),
       ZR_EUNSUPPORTED},
      {"OS/2 RLE24",
       with(base, [](BmpSpec& s) { s.headerSize = 64; s.bits = 24; s.compression = 4; }),
       ZR_EUNSUPPORTED},
      {"0 bits", with(base, [](BmpSpec& s) { s.bits = 0; }), ZR_EUNSUPPORTED},
      {"30000 bits", with(base, [](BmpSpec& s) { s.bits = 30000; }), ZR_EUNSUPPORTED},
      {"64 bits", with(base, [](BmpSpec& s) { s.bits = 64; }), ZR_EUNSUPPORTED},
      {"a header of 200 bytes", with(base, [](BmpSpec& s) { s.headerSize = 200; }),
       ZR_EUNSUPPORTED},
      {"a header of 8 bytes", with(base, [](BmpSpec& s) { s.headerSize = 8; }), ZR_ECORRUPT},
      {"RLE8 of 4 bits", with(base, [](BmpSpec& s) { s.compression = 1; s.bits = 4; }),
       ZR_ECORRUPT},
      {"masks of 24 bits", with(base, [](BmpSpec& s) { s.compression = 3; s.bits = 24; }),
       ZR_ECORRUPT},
      {"width 0", with(base, [](BmpSpec& s) { s.width = 0; }), ZR_ECORRUPT},
      {"height 0", with(base, [](BmpSpec& s) { s.height = 0; }), ZR_ECORRUPT},
      {"pixel offset inside the header", with(base, [](BmpSpec& s) { s.offset = 20; }),
       ZR_ECORRUPT},
      {"pixel offset past the end", with(base, [](BmpSpec& s) { s.offset = 1u << 30; }),
       ZR_ETRUNCATED},
      {"rows cut short", with(base, [](BmpSpec& s) { s.data.resize(s.data.size() - 17); }),
       ZR_ETRUNCATED},
      {"colour table cut short",
       with(base, [](BmpSpec& s) { s.palette.resize(100); s.data.clear(); }), ZR_ETRUNCATED},
      {"empty", Bytes{}, ZR_ETRUNCATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<gdi::Bitmap> out;
    EXPECT_EQ(DecodeBytes(c.file, &out), c.code);
    EXPECT_FALSE(out);
  }
}

// Every prefix of a file is refused as cut short, but for the last row's padding,
// which may be missing.
TEST_F(BmpTest, EveryCutOfAFileIsRefusedAsTruncated) {
  BmpSpec s = Plain8(13, 5);  // rows of 13 bytes and 3 of padding
  const Bytes whole = MakeBmp(s);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const zarn::Code want = size >= whole.size() - 3 ? zarn::kOk : ZR_ETRUNCATED;
    ASSERT_EQ(DecodeBytes(cut), want) << size << " bytes";
  }
  // The same for RLE data, which is fine once it reaches the last row.
  BmpSpec r = Indexed(6, 3, 8, 256);
  r.compression = 1;
  r.data = {6, 1, 0, 0, 6, 2, 0, 0, 0, 4, 1, 2, 3, 1, 0, 0, 0, 1};
  const Bytes rle = MakeBmp(r);
  const std::size_t lastRow = rle.size() - r.data.size() + 8;
  for (std::size_t size = 0; size < rle.size(); ++size) {
    const Bytes cut(rle.begin(), rle.begin() + static_cast<std::ptrdiff_t>(size));
    const zarn::Code want = size >= lastRow ? zarn::kOk : ZR_ETRUNCATED;
    ASSERT_EQ(DecodeBytes(cut), want) << size << " bytes";
  }
}

TEST_F(BmpTest, HostileSizesAllocateNothingLarge) {
  BmpSpec huge = Plain8(16, 4);
  huge.width = 65535;
  huge.height = 65535;
  BmpSpec huge24 = huge;
  huge24.bits = 24;
  huge24.palette.clear();
  BmpSpec hugeRle = huge;
  hugeRle.compression = 1;
  hugeRle.data = {0, 1};
  BmpSpec wide = Plain8(16, 4);  // 512 MiB less 1 row fits gdi's limit: the data does not
  wide.width = 65536;
  wide.height = 8191;
  BmpSpec empty = hugeRle;  // 4 million pixels, none set, in a file of 1 KB
  empty.width = 2000;
  empty.height = 2000;
  BmpSpec tall = huge24;
  tall.width = 100;
  tall.height = -2147483647 - 1;
  const struct {
    const char* what;
    Bytes file;
    zarn::Code code;
  } cases[] = {
      {"65535 x 65535, 8 bits", MakeBmp(huge), ZR_ETOOLARGE},
      {"65535 x 65535, 24 bits", MakeBmp(huge24), ZR_ETOOLARGE},
      {"65535 x 65535, RLE8 ending at once", MakeBmp(hugeRle), ZR_ETOOLARGE},
      {"65536 x 8191, 8 bits, in a small file", MakeBmp(wide), ZR_ETRUNCATED},
      {"top-down, 2^31 rows", MakeBmp(tall), ZR_ETOOLARGE},
      {"2000 x 2000 RLE8 ending at once", MakeBmp(empty), ZR_ETRUNCATED},
      // Found by fuzz_bmp: 13824 x 30723 RLE8 (424 MB) of 72 bytes, data that ends
      // with the end code: a timeout in the fuzzer, which touches every pixel.
      {"fuzz: RLE8 of 72 bytes for 424 MB",
       {0x42, 0x4d, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00,
        0x28, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x03, 0x78, 0x00, 0x00, 0x01, 0x00,
        0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x61, 0x80, 0x88,
        0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
        0x88, 0x88, 0xff, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00,
        0x00, 0x01},
       ZR_ETRUNCATED},
      // Found by fuzz_bmp (slow): 768 x 65524 top-down RLE4 of 194 bytes, cut short.
      {"fuzz: top-down RLE4 of 194 bytes for 50 MB",
       {
        0x42, 0x4d, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0x00, 0x00, 0x00,
        0x28, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x0c, 0x00, 0xff, 0xff, 0xff, 0x30,
        0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00,
        0x13, 0x0b, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfd, 0x00, 0x00,
        0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00,
        0x00, 0x00, 0x13, 0x0b, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xfd, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00,
        0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x07, 0x12, 0x00, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00, 0x00, 0x00, 0x01},
       ZR_ETRUNCATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLargestAllocation();
    EXPECT_EQ(DecodeBytes(c.file), c.code);
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
  if (!HaveSamples()) GTEST_SKIP() << "no samples";
  ResetLargestAllocation();
  EXPECT_EQ(ReadBmp(LegacySample("bmp/corrupted-bmp.bmp")).code, ZR_EUNSUPPORTED);
  EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace zarn_test
