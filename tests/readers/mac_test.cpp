// SPDX-License-Identifier: MIT
// ReadMAC against netpbm's macptopbm, with and without a MacBinary header; runs that
// cross rows, short files, files that are no MacPaint pictures, and hostile input.
#include <algorithm>
#include <cstring>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "mac.h"
#include "zarn.h"

namespace zarn_test {
namespace {

using MacTest = NoLeakTest;

std::int32_t ReadMac(const char* f) { return ReadMAC(f, 0, 0, 0, 0, 0, 1); }

class MacSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(MacSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

const SampleCase kMacSamples[] = {
    {"mac/MARBLES.MAC", ReadMac, Ref::Netpbm, "macptopbm", 0},
    {"mac/porsches.mac", ReadMac, Ref::Netpbm, "macptopbm", 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, MacSamples, ::testing::ValuesIn(kMacSamples),
                         [](const auto& info) { return CaseName(info.param.file); });

class MacWritten : public NoLeakTest, public ::testing::WithParamInterface<WriterCase> {};
TEST_P(MacWritten, EqualAnIndependentDecoder) { CheckWriter(GetParam()); }

const WriterCase kMacWriters[] = {
    {"pbmtomacp", "mac",
     "ppmtopgm {in} | pamthreshold 2>/dev/null | pamtopnm | pbmtomacp > {out}", ReadMac,
     Ref::Netpbm, "macptopbm", 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, MacWritten, ::testing::ValuesIn(kMacWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files made here -----------------------------------------------------------------

constexpr std::size_t kRowBytes = 72;
constexpr std::size_t kPictureBytes = kRowBytes * 720;

// PackBits over `raw`, each `chunk` bytes on their own (72: a row at a time, as
// MacPaint writes; the whole picture: runs that carry on across rows). With `noOps` a
// -128 follows every run and literal.
Bytes PackBits(const Bytes& raw, std::size_t chunk, bool noOps = false) {
  Bytes out;
  for (std::size_t begin = 0; begin < raw.size(); begin += chunk) {
    const std::size_t end = std::min(raw.size(), begin + chunk);
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i;
      while (j < end && raw[j] == raw[i] && j - i < 128) ++j;
      if (j - i >= 3) {
        out.push_back(static_cast<std::uint8_t>(257 - (j - i)));
        out.push_back(raw[i]);
      } else {
        j = i;
        while (j < end && j - i < 128 &&
               !(j + 2 < end && raw[j] == raw[j + 1] && raw[j] == raw[j + 2]))
          ++j;
        j = std::max(j, i + 1);
        out.push_back(static_cast<std::uint8_t>(j - i - 1));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
                   raw.begin() + static_cast<std::ptrdiff_t>(j));
      }
      if (noOps) out.push_back(0x80);
      i = j;
    }
  }
  return out;
}

// A picture with long runs (over whole rows), short ones and literals.
Bytes PaintPicture() {
  Bytes raw;
  for (std::size_t y = 0; y < 720; ++y)
    for (std::size_t x = 0; x < kRowBytes; ++x)
      raw.push_back(y % 40 < 10 ? 0x00
                    : (y / 10 + x / 5) % 3 == 0 ? 0xFF
                    : x % 7 != 0 ? 0x0F
                                 : static_cast<std::uint8_t>(x * y));
  return raw;
}

Bytes MacPaintFile(const Bytes& packed, std::uint8_t version = 2) {
  Bytes file(512, 0);
  file[3] = version;
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

// A MacBinary header in front of `data`: name, type, creator and the data fork length.
Bytes WithMacBinary(const Bytes& data, const char* type = "PNTG") {
  Bytes out(128, 0);
  const char name[] = "Picture";
  out[1] = sizeof name - 1;
  std::memcpy(&out[2], name, sizeof name - 1);
  std::memcpy(&out[65], type, 4);
  std::memcpy(&out[69], "MPNT", 4);
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out[83 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A picture of raw MacPaint bytes (a set bit black) as 8-bit RGB.
RgbImage RgbOf(const Bytes& raw) {
  RgbImage image{576, 720, {}};
  for (std::size_t i = 0; i < raw.size() * 8; ++i) {
    const std::uint8_t v = (raw[i / 8] >> (7 - i % 8) & 1) != 0 ? 0 : 255;
    image.rgb.insert(image.rgb.end(), {v, v, v});
  }
  return image;
}

zarn::Code DecodeBytes(const Bytes& bytes, std::unique_ptr<gdi::Bitmap>* out = nullptr) {
  zarn::ByteReader in({bytes.data(), bytes.size()});
  std::unique_ptr<gdi::Bitmap> bitmap;
  const zarn::Code code = zarn::mac::Decode(in, bitmap);
  EXPECT_EQ(code == zarn::kOk, bitmap != nullptr);
  if (out != nullptr) *out = std::move(bitmap);
  return code;
}

bool HaveMacptopbm() { return RunCommand("command -v macptopbm >/dev/null").exitCode == 0; }

// The pbmtomacp file of the test picture; nullopt when netpbm is missing.
std::optional<Bytes> WrittenByPbmtomacp(const TempDir& dir) {
  WritePpm(dir, "in.ppm", TestPicture());
  const std::string out = dir / "bare.mac";
  const std::string command = "ppmtopgm " + ShellQuote(dir / "in.ppm") +
                              " | pamthreshold | pamtopnm | pbmtomacp > " + ShellQuote(out) +
                              " 2>/dev/null";
  if (RunCommand(command).exitCode != 0) return std::nullopt;
  return ReadFileBytes(out);
}

// The pbmtomacp file wrapped in a MacBinary header (with the MacPaint type, and with
// another type, where the version after the header shows it): the same picture as
// macptopbm reads from the bare file and from the wrapped one.
TEST_F(MacTest, MacBinaryWrappedEqualsTheBareFile) {
  TempDir dir;
  const std::optional<Bytes> bare = WrittenByPbmtomacp(dir);
  if (!bare || !HaveMacptopbm()) GTEST_SKIP() << "netpbm is missing";
  const std::optional<RgbImage> ref = DecodeWithNetpbmTool("macptopbm", dir / "bare.mac");
  ASSERT_TRUE(ref);
  for (const char* type : {"PNTG", "BINA"}) {
    SCOPED_TRACE(type);
    const std::string wrapped = dir.Write("wrapped.mac", WithMacBinary(*bare, type));
    const Decoded d = TakeResult(ReadMac(wrapped.c_str()));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    ExpectSamePixels(*d.bitmap, *ref, "against the bare file");
    const std::optional<RgbImage> wrappedRef = DecodeWithNetpbmTool("macptopbm", wrapped);
    ASSERT_TRUE(wrappedRef);
    ExpectSamePixels(*d.bitmap, *wrappedRef, "against macptopbm on the wrapped file");
  }
}

// A file that ends before its 720th row is refused, bare or wrapped, as macptopbm
// refuses it (it stops with an error and a partial picture); no white rows are made up.
TEST_F(MacTest, ShortFilesAreTruncated) {
  TempDir dir;
  const std::optional<Bytes> bare = WrittenByPbmtomacp(dir);
  if (!bare) GTEST_SKIP() << "netpbm is missing";
  const Bytes wrapped = WithMacBinary(*bare);
  const std::size_t lastRowStart = bare->size() - 2;  // pbmtomacp: one run a white row
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"bare, the last row missing", Bytes(bare->begin(), bare->begin() + lastRowStart)},
      {"bare, half the rows", Bytes(bare->begin(), bare->begin() + 512 + (bare->size() - 512) / 2)},
      {"bare, header only", Bytes(bare->begin(), bare->begin() + 512)},
      {"bare, header cut", Bytes(bare->begin(), bare->begin() + 300)},
      {"wrapped, the last row missing", Bytes(wrapped.begin(), wrapped.begin() + 128 + lastRowStart)},
      {"wrapped, header cut", Bytes(wrapped.begin(), wrapped.begin() + 128 + 300)},
      {"MacBinary header only", Bytes(wrapped.begin(), wrapped.begin() + 128)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBytes(c.file), ZR_ETRUNCATED) << c.what;
    const std::string path = dir.Write("short.mac", c.file);
    EXPECT_EQ(TakeResult(ReadMac(path.c_str())).code, ZR_ETRUNCATED) << c.what;
    if (HaveMacptopbm()) {
      EXPECT_NE(RunCommand("macptopbm " + ShellQuote(path) + " >/dev/null 2>&1").exitCode, 0)
          << "macptopbm reads " << c.what;
    }
  }
}

// Runs that carry on into the next rows, and runs longer than what is left of the
// picture: macptopbm reads the rows as one stream too.
TEST_F(MacTest, RunsAcrossRowsEqualMacptopbm) {
  const Bytes raw = PaintPicture();
  Bytes runPast = raw;
  std::fill(runPast.end() - 10, runPast.end(), 0xFF);
  Bytes runPastPacked = PackBits(Bytes(runPast.begin(), runPast.end() - 10), raw.size());
  runPastPacked.insert(runPastPacked.end(), {0x81, 0xFF});  // 128 copies, 10 of them used
  const struct {
    const char* what;
    Bytes file;
    const Bytes& raw;
  } cases[] = {
      {"rows apart", MacPaintFile(PackBits(raw, kRowBytes)), raw},
      {"one stream", MacPaintFile(PackBits(raw, raw.size())), raw},
      {"a run past the end", MacPaintFile(runPastPacked), runPast},
      {"a literal past the end",
       [&] {
         Bytes packed = PackBits(Bytes(raw.begin(), raw.end() - 5), raw.size());
         packed.push_back(127);  // 128 literal bytes, 5 of them used
         packed.insert(packed.end(), raw.end() - 5, raw.end());
         packed.resize(packed.size() + 123, 0xAA);
         return MacPaintFile(packed);
       }(),
       raw},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("made.mac", c.file);
    const Decoded d = TakeResult(ReadMac(path.c_str()));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    ExpectSamePixels(*d.bitmap, RgbOf(c.raw), "against the raw picture");
    if (const auto ref = DecodeWithNetpbmTool("macptopbm", path))
      ExpectSamePixels(*d.bitmap, *ref, "against macptopbm");
  }
}

// A count of -128 is skipped, as PackBits defines it. macptopbm reads it as 129 copies
// of the next byte, which no MacPaint writer asks for: the reference here is the same
// picture packed without those bytes.
TEST_F(MacTest, CountMinus128IsSkipped) {
  const Bytes raw = PaintPicture();
  std::unique_ptr<gdi::Bitmap> bitmap;
  ASSERT_EQ(DecodeBytes(MacPaintFile(PackBits(raw, kRowBytes, true)), &bitmap), zarn::kOk);
  ExpectSamePixels(*bitmap, RgbOf(raw), "-128 between runs");
}

TEST_F(MacTest, IndexedWhiteAndBlack) {
  Bytes raw(kPictureBytes, 0);
  raw[0] = 0x80;  // top-left black
  raw[kPictureBytes - 1] = 0x01;  // bottom-right black
  std::unique_ptr<gdi::Bitmap> bitmap;
  ASSERT_EQ(DecodeBytes(MacPaintFile(PackBits(raw, kRowBytes)), &bitmap), zarn::kOk);
  EXPECT_EQ(bitmap->format, gdi::Format::Indexed8);
  EXPECT_EQ(bitmap->width, 576);
  EXPECT_EQ(bitmap->height, 720);
  EXPECT_EQ(bitmap->palette[0], gdi::White);
  EXPECT_EQ(bitmap->palette[1], gdi::MakePixel(0, 0, 0));
  EXPECT_EQ(bitmap->row(0)[0], 1);
  EXPECT_EQ(bitmap->row(0)[1], 0);
  EXPECT_EQ(bitmap->row(719)[575], 1);
  EXPECT_EQ(bitmap->row(719)[574], 0);
}

// What is read and what is refused by the version word and the MacBinary fields.
TEST_F(MacTest, VersionAndMacBinaryDecideTheFormat) {
  const Bytes packed = PackBits(PaintPicture(), kRowBytes);
  Bytes sun = MacPaintFile(packed);
  const std::uint8_t sunMagic[] = {0x59, 0xA6, 0x6A, 0x95};
  std::copy(std::begin(sunMagic), std::end(sunMagic), sun.begin());
  const struct {
    const char* what;
    Bytes file;
    zarn::Code code;
  } cases[] = {
      {"version 0", MacPaintFile(packed, 0), zarn::kOk},
      {"version 3", MacPaintFile(packed, 3), zarn::kOk},
      {"version 5", MacPaintFile(packed, 5), ZR_EFORMAT},
      {"a Sun raster's magic", sun, ZR_EFORMAT},
      {"MacBinary, type PNTG, version 5", WithMacBinary(MacPaintFile(packed, 5)), zarn::kOk},
      {"MacBinary, type TEXT, version 5", WithMacBinary(MacPaintFile(packed, 5), "TEXT"),
       ZR_EFORMAT},
      {"empty", {}, ZR_ETRUNCATED},
      {"three bytes", {0, 0, 0}, ZR_ETRUNCATED},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBytes(c.file), c.code) << c.what;
}

// Data too short to fill the picture is refused before the bitmap is allocated; data
// that could fill it but does not is refused after decoding.
TEST_F(MacTest, ShortDataAllocatesNoBitmap) {
  // Pairs of 0x81 0x81: runs of 128, 404 of them and a count without its byte.
  Bytes file = MacPaintFile(Bytes(809, 0x81));
  ResetLargestAllocation();
  EXPECT_EQ(DecodeBytes(file), ZR_ETRUNCATED);
  EXPECT_LT(LargestAllocation(), std::size_t{4096});
  file.push_back(0x81);  // 405 runs of 128 fill the 51,840 bytes exactly
  EXPECT_EQ(DecodeBytes(file), zarn::kOk);
  EXPECT_EQ(DecodeBytes(MacPaintFile(Bytes(810, 0x00))), ZR_ETRUNCATED);  // literals of 1
}

}  // namespace
}  // namespace zarn_test
