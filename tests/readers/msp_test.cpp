// SPDX-License-Identifier: MIT
// ReadMSP (Microsoft Paint) against Pillow and ffmpeg: the sample files, version 1 files
// that Pillow writes and version 2 files written here with known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

using MspTest = NoLeakTest;

Decoded ReadMsp(const std::string& path) {
  return TakeResult(ReadMSP(path.c_str(), 0, 0, 0, 0, 0, 1));
}

bool HaveFfmpeg() { return RunCommand("command -v ffmpeg >/dev/null").exitCode == 0; }
bool HavePillow() {
  return RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null").exitCode == 0;
}

// Holds ours against each reference that is at hand.
void ExpectSameAsReferences(const gdi::Bitmap& ours, const std::string& path,
                            bool pillow = true, bool ffmpeg = true) {
  if (pillow && HavePillow()) {
    const auto reference = DecodeWithPillow(path);
    ASSERT_TRUE(reference) << "Pillow refuses " << path;
    ExpectSamePixels(ours, *reference, "Pillow");
  }
  if (ffmpeg && HaveFfmpeg()) {
    const auto reference = DecodeWithFfmpeg(path);
    ASSERT_TRUE(reference) << "ffmpeg refuses " << path;
    ExpectSamePixels(ours, *reference, "ffmpeg");
  }
}

// ---------------------------------------------------------------------------------
// An MSP writer for files with known pixels (0 black, 1 white).

// The 32-byte header with its checksum (or a zero there when `checksum` is false).
Bytes MspHeader(bool version2, int width, int height, bool checksum = true) {
  Bytes h;
  h.insert(h.end(), version2 ? std::initializer_list<std::uint8_t>{'L', 'i', 'n', 'S'}
                             : std::initializer_list<std::uint8_t>{'D', 'a', 'n', 'M'});
  for (int v : {width, height, 1, 1, 1, 1, width, height, 0, 0, 0, 0, 0, 0})
    AppendLe16(h, static_cast<std::uint16_t>(v));
  if (checksum) {
    std::uint16_t sum = 0;
    for (int i = 0; i < 16; ++i) sum ^= static_cast<std::uint16_t>(h[2 * i] | h[2 * i + 1] << 8);
    h[24] = static_cast<std::uint8_t>(sum);
    h[25] = static_cast<std::uint8_t>(sum >> 8);
  }
  return h;
}

// Padding bits set, as white.
Bytes PackedRow(const std::vector<std::uint32_t>& pixels, int width, int y) {
  Bytes row((width + 7) / 8, 0);
  if (width % 8 != 0) row.back() = static_cast<std::uint8_t>(0xFF >> (width % 8));
  for (int x = 0; x < width; ++x)
    if (pixels[static_cast<std::size_t>(y) * width + x]) row[x / 8] |= 0x80 >> (x % 8);
  return row;
}

// A row's codes: runs of 3 or more equal bytes as 0, n, v; the rest as literals.
Bytes EncodeRow(const Bytes& row) {
  Bytes out;
  std::size_t i = 0;
  const auto runAt = [&](std::size_t at) {
    std::size_t k = 1;
    while (k < 255 && at + k < row.size() && row[at + k] == row[at]) ++k;
    return k;
  };
  while (i < row.size()) {
    if (runAt(i) >= 3) {
      const std::size_t k = runAt(i);
      out.insert(out.end(), {0, static_cast<std::uint8_t>(k), row[i]});
      i += k;
      continue;
    }
    std::size_t k = 1;
    while (k < 255 && i + k < row.size() && runAt(i + k) < 3) ++k;
    out.push_back(static_cast<std::uint8_t>(k));
    out.insert(out.end(), row.begin() + i, row.begin() + i + k);
    i += k;
  }
  return out;
}

// Version 2 with a row table; all-white rows are written with length 0.
Bytes WriteMsp2(int width, int height, const std::vector<std::uint32_t>& pixels,
                bool checksum = true) {
  Bytes file = MspHeader(true, width, height, checksum);
  Bytes data;
  for (int y = 0; y < height; ++y) {
    const Bytes row = PackedRow(pixels, width, y);
    const bool white = std::all_of(row.begin(), row.end(), [&](std::uint8_t b) { return b == 0xFF; });
    const Bytes codes = white ? Bytes{} : EncodeRow(row);
    AppendLe16(file, static_cast<std::uint16_t>(codes.size()));
    data.insert(data.end(), codes.begin(), codes.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes WriteMsp1(int width, int height, const std::vector<std::uint32_t>& pixels) {
  Bytes file = MspHeader(false, width, height);
  for (int y = 0; y < height; ++y) {
    const Bytes row = PackedRow(pixels, width, y);
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

// Pixels in runs, with whole white lines now and then (rows of length 0 in version 2;
// every row's padding bits are set so that such rows come out all 0xFF).
std::vector<std::uint32_t> MspPixels(int width, int height, std::uint32_t seed) {
  auto pixels = PatternPixels(width, height, 2, seed);
  for (int y = 3; y < height; y += 7)
    std::fill_n(pixels.begin() + static_cast<std::size_t>(y) * width, width, 1u);
  pixels[0] = 0;  // ffmpeg refuses a version 2 file with no codes at all
  return pixels;
}

void ExpectIndices(const gdi::Bitmap& bitmap, int width, int height,
                   const std::vector<std::uint32_t>& pixels) {
  ASSERT_EQ(bitmap.format, gdi::Format::Indexed8);
  ASSERT_EQ(bitmap.width, width);
  ASSERT_EQ(bitmap.height, height);
  EXPECT_EQ(bitmap.palette[0], gdi::MakePixel(0, 0, 0));
  EXPECT_EQ(bitmap.palette[1], gdi::White);
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (bitmap.row(y)[x] != pixels[static_cast<std::size_t>(y) * width + x] && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << "," << y << ")";
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------------

TEST_F(MspTest, SamplesMatchPillowAndFfmpeg) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples under " << OV_SAMPLES_DIR;
  const struct {
    const char* file;
    int width, height;
  } cases[] = {
      {"msp/pillow_hopper.msp", 128, 128}, {"msp/VENUS.MSP", 304, 150},
      {"msp/FLAG_B24.MSP", 128, 124},      {"msp/TRU256.MSP", 256, 64},
      {"msp/BLK.MSP", 208, 144},           {"msp/picins_mexhat1.msp", 721, 666},
      {"msp/picins_mexhat2.msp", 361, 333}, {"msp/picins_mandel.msp", 641, 641},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = LegacySample(c.file);
    const Decoded d = ReadMsp(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    EXPECT_EQ(d.bitmap->width, c.width);
    EXPECT_EQ(d.bitmap->height, c.height);
    ExpectSameAsReferences(*d.bitmap, path);
  }
}

// The references refuse a header whose checksum is wrong; we read it when the file's
// size agrees with the header (see msp.h), and this one is hopper with a zero there.
TEST_F(MspTest, BadChecksumSampleIsReadWhenTheSizeVouchesForTheHeader) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples under " << OV_SAMPLES_DIR;
  const Decoded d = ReadMsp(LegacySample("msp/pillow_hopper_bad_checksum.msp"));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  const auto good = DecodeWithPillow(LegacySample("msp/pillow_hopper.msp"));
  ASSERT_TRUE(good);
  ExpectSamePixels(*d.bitmap, *good, "Pillow on the sound file");
}

// Version 1 as Pillow writes it, at widths around the byte edges.
TEST_F(MspTest, PillowWrittenVersion1) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  TempDir dir;
  for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {8, 5}, {9, 4}, {37, 23}, {300, 17}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::string path = dir / "pillow.msp";
    const std::string script =
        "import sys, random\nfrom PIL import Image\nrandom.seed(sys.argv[3])\n"
        "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
        "im = Image.new('1', (w, h))\n"
        "im.putdata([random.choice((0, 255)) for _ in range(w * h)])\n"
        "im.save(sys.argv[4], 'MSP')\n";
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + std::to_string(w) +
                         " " + std::to_string(h) + " " + std::to_string(w * h) + " " +
                         ShellQuote(path))
                  .exitCode,
              0);
    const Decoded d = ReadMsp(path);
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    ExpectSameAsReferences(*d.bitmap, path);
  }
}

// Known pixels through both versions, odd widths and rows longer than one code holds.
TEST_F(MspTest, WrittenFilesHoldTheirPixels) {
  TempDir dir;
  for (const auto& [w, h] : {std::pair{1, 9}, {9, 8}, {61, 30}, {304, 20}, {2100, 6}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const auto pixels = MspPixels(w, h, static_cast<std::uint32_t>(w + h));
    for (bool version2 : {false, true}) {
      SCOPED_TRACE(version2 ? "version 2" : "version 1");
      const std::string path =
          dir.Write("known.msp", version2 ? WriteMsp2(w, h, pixels) : WriteMsp1(w, h, pixels));
      const Decoded d = ReadMsp(path);
      ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
      ExpectIndices(*d.bitmap, w, h, pixels);
      ExpectSameAsReferences(*d.bitmap, path);
    }
  }
}

// Codes past a row's width are cut there; a row whose codes stop short is white after
// them; a literal cut short by the row's length gives what it holds.
TEST_F(MspTest, RowsAreCutAndFilledAtTheirEdges) {
  Bytes file = MspHeader(true, 16, 3);
  const Bytes rows[] = {
      {0, 5, 0x0F, 3, 0xAA, 0xBB, 0xCC},  // 5 + 3 bytes for 2
      {0, 1, 0x00},                       // 1 byte for 2
      {4, 0x12},                          // a literal of 4 with 1 byte left
  };
  for (const auto& r : rows) AppendLe16(file, static_cast<std::uint16_t>(r.size()));
  for (const auto& r : rows) file.insert(file.end(), r.begin(), r.end());
  TempDir dir;
  const std::string path = dir.Write("edges.msp", file);
  const Decoded d = ReadMsp(path);
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  const std::uint8_t bytes[3][2] = {{0x0F, 0x0F}, {0x00, 0xFF}, {0x12, 0xFF}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(d.bitmap->row(y)[x], (bytes[y][x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
  // ffmpeg cuts the first row as we do (the others it leaves undefined); Pillow reads
  // the rows as one stream.
  if (HaveFfmpeg()) {
    const auto reference = DecodeWithFfmpeg(path);
    ASSERT_TRUE(reference);
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(reference->at(x, 0)[0], d.bitmap->row(0)[x] ? 255 : 0) << x;
  }
}

Bytes WithWord(Bytes file, std::size_t word, std::uint16_t value, bool fixChecksum = true) {
  file[2 * word] = static_cast<std::uint8_t>(value);
  file[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
  if (fixChecksum) {
    file[24] = file[25] = 0;
    std::uint16_t sum = 0;
    for (int i = 0; i < 16; ++i)
      sum ^= static_cast<std::uint16_t>(file[2 * i] | file[2 * i + 1] << 8);
    file[24] = static_cast<std::uint8_t>(sum);
    file[25] = static_cast<std::uint8_t>(sum >> 8);
  }
  return file;
}

Bytes Cut(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }
Bytes Plus(Bytes b, std::size_t extra) {
  b.resize(b.size() + extra, 0xFF);
  return b;
}

TEST_F(MspTest, DamagedFilesGiveTheirCodes) {
  const auto pixels = MspPixels(37, 11, 5);
  const Bytes v1 = WriteMsp1(37, 11, pixels);
  const Bytes v2 = WriteMsp2(37, 11, pixels);
  const Bytes v2Unsummed = WriteMsp2(37, 11, pixels, false);
  const struct {
    const char* what;
    Bytes file;
    std::int32_t code;
  } cases[] = {
      {"another key", WithWord(v1, 0, 0x4947), ZR_EFORMAT},
      {"another key, short", Bytes{'G', 'I', 'F', '8', '9', 'a'}, ZR_EFORMAT},
      {"empty", Bytes{}, ZR_ETRUNCATED},
      {"key alone", Cut(v1, 4), ZR_ETRUNCATED},
      {"half a header", Cut(v2, 20), ZR_ETRUNCATED},
      {"zero width", WithWord(v1, 2, 0), ZR_ECORRUPT},
      {"zero height", WithWord(v2, 3, 0), ZR_ECORRUPT},
      {"version 1 cut", Cut(v1, v1.size() - 1), ZR_ETRUNCATED},
      {"version 2 table cut", Cut(v2, 40), ZR_ETRUNCATED},
      {"version 2 data cut", Cut(v2, v2.size() - 1), ZR_ETRUNCATED},
      {"bad checksum, version 1 cut", WithWord(Cut(v1, v1.size() - 1), 12, 0, false), ZR_ECORRUPT},
      {"bad checksum, version 1 longer", WithWord(Plus(v1, 1), 12, 0, false), ZR_ECORRUPT},
      {"bad checksum, width changed", WithWord(v1, 2, 45, false), ZR_ECORRUPT},
      {"bad checksum, version 2 cut", Cut(v2Unsummed, v2Unsummed.size() - 1), ZR_ECORRUPT},
      {"bad checksum, version 2 longer", Plus(v2Unsummed, 3), ZR_ECORRUPT},
      {"bad checksum, version 2 table cut", Cut(v2Unsummed, 40), ZR_ECORRUPT},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadMsp(dir.Write("bad.msp", c.file)).code, c.code);
  }
  // What is read all the same: trailing bytes under a sound checksum, and a bad
  // checksum whose file ends where the header says.
  for (const Bytes& file : {Plus(v1, 5), Plus(v2, 5), v2Unsummed, WithWord(v1, 12, 0, false)}) {
    const Decoded d = ReadMsp(dir.Write("ok.msp", file));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    ExpectIndices(*d.bitmap, 37, 11, pixels);
  }
}

// A header that promises a huge picture over a few bytes costs no large allocation.
TEST_F(MspTest, HostileSizesAllocateNothingLarge) {
  const struct {
    bool version2;
    int width, height;
    std::int32_t code;
  } cases[] = {
      {false, 65535, 65535, ZR_ETOOLARGE},
      {true, 65535, 65535, ZR_ETOOLARGE},
      {false, 30000, 16000, ZR_ETRUNCATED},  // 480 MB would fit, the file holds no rows
      {true, 30000, 16000, ZR_ETRUNCATED},   // nor the row table
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Bytes file = MspHeader(c.version2, c.width, c.height);
    file.resize(file.size() + 100, 0);
    const std::string path = dir.Write("huge.msp", file);
    ResetLargestAllocation();
    EXPECT_EQ(ReadMsp(path).code, c.code);
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
}

}  // namespace
}  // namespace zarn_test
