// SPDX-License-Identifier: MIT
// ReadRAS against netpbm, Pillow and ffmpeg, on the samples, on files that netpbm and
// ImageMagick write, and on files made here for the variants no writer at hand makes;
// the refused variants and hostile headers. Where the references disagree, what we
// follow is said in readers/ras.h and at each case.
#include <cstring>
#include <vector>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "ras.h"
#include "zarn.h"

namespace zarn_test {
namespace {

using RasTest = NoLeakTest;

std::int32_t ReadRas(const char* f) { return ReadRAS(f, 0, 0, 0, 0, 0, 0, 1); }

class RasSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(RasSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

const SampleCase kRasSamples[] = {
    {"ras/gray.ras", ReadRas, Ref::Pillow, nullptr, 0},
    {"ras/pillow_hopper.ras", ReadRas, Ref::Pillow, nullptr, 0},
    {"ras/4bpp.ras", ReadRas, Ref::Pillow, nullptr, 0},
    // Written by pnmtorast -rle (see PROVENANCE.md); the path is relative to legacy/.
    {"../generated/ras/darkstar_1bit_rle.ras", ReadRas, Ref::Netpbm, "rasttopnm", 0},
    {"../generated/ras/ucm8_8bit_rle.ras", ReadRas, Ref::Netpbm, "rasttopnm", 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, RasSamples, ::testing::ValuesIn(kRasSamples),
                         [](const auto& info) { return CaseName(info.param.file); });

class RasWritten : public NoLeakTest, public ::testing::WithParamInterface<WriterCase> {};
TEST_P(RasWritten, EqualAnIndependentDecoder) { CheckWriter(GetParam()); }

// Pillow reads a 32-bit raster's bytes as X, R, G, B where netpbm, ffmpeg and ImageMagick
// read X, B, G, R (the layout the format's 24-bit B, G, R order implies): netpbm is
// the reference for 32 bits.
const WriterCase kRasWriters[] = {
    {"pnmtorast_24_standard", "ras", "pnmtorast -standard {rich} > {out}", ReadRas,
     Ref::Pillow, nullptr, 0},
    {"pnmtorast_24_rle", "ras", "pnmtorast -rle {rich} > {out}", ReadRas, Ref::Netpbm,
     "rasttopnm", 0},
    {"pnmtorast_8_colourmap_rle", "ras", "pnmtorast -rle {in} > {out}", ReadRas, Ref::Netpbm,
     "rasttopnm", 0},
    {"pnmtorast_8_grey", "ras", "ppmtopgm {in} | pnmtorast -standard > {out}", ReadRas,
     Ref::Pillow, nullptr, 0},
    {"pnmtorast_1_rle", "ras",
     "ppmtopgm {in} | pamthreshold 2>/dev/null | pamtopnm | pnmtorast -rle > {out}", ReadRas,
     Ref::Pillow, nullptr, 0},
    {"convert_sun_32", "ras", "{convert} {rich} -alpha set SUN:{out}", ReadRas, Ref::Netpbm,
     "rasttopnm", 0},
    {"convert_sun_8", "ras", "{convert} {in} -type Palette SUN:{out}", ReadRas, Ref::Pillow,
     nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, RasWritten, ::testing::ValuesIn(kRasWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files made here ---------------------------------------------------------------

struct SunHeader {
  std::uint32_t width = 13, height = 7, depth = 8, type = 1, mapType = 0;
  Bytes map = {};
  bool zeroLength = false;  // leave the length field 0, as old writers do
};

Bytes SunFile(const SunHeader& h, const Bytes& data) {
  Bytes out;
  for (std::uint32_t v : {0x59A66A95u, h.width, h.height, h.depth,
                          h.zeroLength ? 0u : static_cast<std::uint32_t>(data.size()), h.type,
                          h.mapType, static_cast<std::uint32_t>(h.map.size())})
    AppendBe32(out, v);
  out.insert(out.end(), h.map.begin(), h.map.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Stored rows, each padded to 16 bits. `pixel` gives an index for depths up to 8 and
// 0xRRGGBB for 24 and 32, written B, G, R (R, G, B in type 3) after a pad byte of 0x5A.
template <typename F>
Bytes SunRows(const SunHeader& h, F pixel) {
  const std::size_t rowBytes = (h.width * h.depth + 15) / 16 * 2;
  Bytes out;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    Bytes row(rowBytes, 0);
    for (std::uint32_t x = 0; x < h.width; ++x) {
      const std::uint32_t v = pixel(static_cast<int>(x), static_cast<int>(y));
      if (h.depth == 1) {
        row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
      } else if (h.depth == 4) {
        row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 == 0 ? 4 : 0));
      } else if (h.depth == 8) {
        row[x] = static_cast<std::uint8_t>(v);
      } else {
        std::uint8_t* p = &row[x * (h.depth / 8)];
        if (h.depth == 32) *p++ = 0x5A;
        const std::uint8_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        p[0] = h.type == 3 ? r : b;
        p[1] = g;
        p[2] = h.type == 3 ? b : r;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Byte-encoded (type 2) data: one stream over all rows, runs of up to 256, a lone 0x80
// as 0x80 0x00.
Bytes SunEncode(const Bytes& raw) {
  Bytes out;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t j = i;
    while (j < raw.size() && raw[j] == raw[i] && j - i < 256) ++j;
    const std::size_t n = j - i;
    if (n >= 3 || (raw[i] == 0x80 && n == 2)) {
      out.insert(out.end(), {0x80, static_cast<std::uint8_t>(n - 1), raw[i]});
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        out.push_back(raw[i]);
        if (raw[i] == 0x80) out.push_back(0x00);
      }
    }
    i = j;
  }
  return out;
}

std::uint32_t Index(int x, int y) { return static_cast<std::uint32_t>(x * 7 + y * 3); }
std::uint32_t Colour(int x, int y) {
  return static_cast<std::uint32_t>((x * 19 & 0xFF) << 16 | (y * 37 & 0xFF) << 8 | (x * y & 0xFF));
}
// Indices with 0x80 bytes among them, so that the encoding needs its escapes.
std::uint32_t WithEscapes(int x, int y) { return (x + y) % 5 == 0 ? 0x80 : x < 9 ? 5 : x; }

// A map of `colours` entries: all reds, then all greens, then all blues.
Bytes SunMap(int colours) {
  Bytes map = {};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < colours; ++i) map.push_back(static_cast<std::uint8_t>(i * 37 + c * 90));
  return map;
}

struct MadeCase {
  const char* name;
  Bytes (*make)();
  Ref ref;
  const char* tool;
  gdi::Format format;
};

const MadeCase kMade[] = {
    // All three references agree on R, G, B order in type 3.
    {"type3_24", [] { SunHeader h{.depth = 24, .type = 3}; return SunFile(h, SunRows(h, Colour)); },
     Ref::Netpbm, "rasttopnm", gdi::Format::Rgb32},
    // X, R, G, B: netpbm and ffmpeg; Pillow reads R, G, B, X there.
    {"type3_32", [] { SunHeader h{.depth = 32, .type = 3}; return SunFile(h, SunRows(h, Colour)); },
     Ref::Netpbm, "rasttopnm", gdi::Format::Rgb32},
    // netpbm and ffmpeg use the map; Pillow refuses a map at depth 1.
    {"depth1_map",
     [] { SunHeader h{.depth = 1, .mapType = 1, .map = SunMap(2)}; return SunFile(h, SunRows(h, Index)); },
     Ref::Netpbm, "rasttopnm", gdi::Format::Indexed8},
    // ffmpeg and Pillow agree; netpbm refuses the old type.
    {"old_type_zero_length",
     [] { SunHeader h{.depth = 1, .type = 0, .zeroLength = true}; return SunFile(h, SunRows(h, Index)); },
     Ref::Ffmpeg, nullptr, gdi::Format::Indexed8},
    // Only Pillow reads 4-bit grey; netpbm refuses depth 4, ffmpeg 4 bits without a map.
    {"depth4_grey", [] { SunHeader h{.depth = 4}; return SunFile(h, SunRows(h, Index)); },
     Ref::Pillow, nullptr, gdi::Format::Indexed8},
    // ffmpeg and Pillow agree.
    {"depth4_map",
     [] { SunHeader h{.depth = 4, .mapType = 1, .map = SunMap(16)}; return SunFile(h, SunRows(h, Index)); },
     Ref::Ffmpeg, nullptr, gdi::Format::Indexed8},
    // Indices past a two-colour map: black for netpbm and ffmpeg, grey for Pillow.
    {"depth8_short_map",
     [] {
       SunHeader h{.depth = 8, .mapType = 1, .map = SunMap(2)};
       return SunFile(h, SunRows(h, [](int x, int y) { return Index(x, y) % 4; }));
     },
     Ref::Netpbm, "rasttopnm", gdi::Format::Indexed8},
    // Odd widths pad every row: netpbm and ffmpeg keep the padding in encoded files,
    // Pillow drops it and shifts every row after the first.
    {"rle8_odd_width_escapes",
     [] { SunHeader h{.depth = 8, .type = 2}; return SunFile(h, SunEncode(SunRows(h, WithEscapes))); },
     Ref::Netpbm, "rasttopnm", gdi::Format::Indexed8},
    {"rle24_odd_width",
     [] { SunHeader h{.depth = 24, .type = 2}; return SunFile(h, SunEncode(SunRows(h, Colour))); },
     Ref::Ffmpeg, nullptr, gdi::Format::Rgb32},
    {"rle4_map",
     [] {
       SunHeader h{.depth = 4, .type = 2, .mapType = 1, .map = SunMap(16)};
       return SunFile(h, SunEncode(SunRows(h, Index)));
     },
     Ref::Ffmpeg, nullptr, gdi::Format::Indexed8},
    // Runs of 256 that carry on over several rows; all three agree.
    {"rle_runs_across_rows",
     [] {
       SunHeader h{.width = 40, .height = 16, .depth = 8, .type = 2};
       return SunFile(h, SunEncode(SunRows(h, [](int, int y) { return y < 12 ? 9u : 200u; })));
     },
     Ref::Netpbm, "rasttopnm", gdi::Format::Indexed8},
    // One run of 256 for a picture of 18 bytes: the rest of the run is dropped (ffmpeg
    // and Pillow; netpbm's rasttopnm crashes on this file).
    {"rle_run_past_the_end",
     [] { SunHeader h{.width = 5, .height = 3, .depth = 8, .type = 2}; return SunFile(h, {0x80, 0xFF, 0x42}); },
     Ref::Ffmpeg, nullptr, gdi::Format::Indexed8},
    // A map in a 24-bit file is skipped, as ffmpeg does (netpbm and Pillow refuse it).
    {"depth24_with_map",
     [] {
       SunHeader h{.depth = 24, .mapType = 1, .map = SunMap(10)};
       return SunFile(h, SunRows(h, Colour));
     },
     Ref::Ffmpeg, nullptr, gdi::Format::Rgb32},
};

class RasMade : public NoLeakTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(RasMade, EqualAnIndependentDecoder) {
  const MadeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("made.ras", c.make());
  const std::optional<RgbImage> ref = DecodeWithRef(c.ref, c.tool, path);
  if (!ref) GTEST_SKIP() << "the reference decoder is missing or refuses " << c.name;
  const Decoded d = TakeResult(ReadRas(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  EXPECT_EQ(d.bitmap->format, c.format);
  ExpectSamePixels(*d.bitmap, *ref, c.name);
}
INSTANTIATE_TEST_SUITE_P(Legacy, RasMade, ::testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- refusals ------------------------------------------------------------------------

zarn::Code DecodeBytes(const Bytes& bytes) {
  zarn::ByteReader in({bytes.data(), bytes.size()});
  std::unique_ptr<gdi::Bitmap> bitmap;
  const zarn::Code code = zarn::ras::Decode(in, bitmap);
  EXPECT_EQ(code == zarn::kOk, bitmap != nullptr);
  return code;
}

Bytes Stored(SunHeader h) { return SunFile(h, SunRows(h, Index)); }

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST_F(RasTest, RefusedFilesGiveTheirCode) {
  const struct {
    const char* what;
    Bytes file;
    zarn::Code code;
  } cases[] = {
      {"empty", {}, ZR_ETRUNCATED},
      {"three bytes of the magic", {0x59, 0xA6, 0x6A}, ZR_ETRUNCATED},
      {"little-endian magic", {0x95, 0x6A, 0xA6, 0x59, 0, 0, 0, 0}, ZR_EFORMAT},
      {"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ZR_EFORMAT},
      {"header cut", Cut(Stored({}), 20), ZR_ETRUNCATED},
      {"type 4 (TIFF)", Stored({.type = 4}), ZR_EUNSUPPORTED},
      {"type 5 (IFF)", Stored({.type = 5}), ZR_EUNSUPPORTED},
      {"experimental type", Stored({.type = 0xFFFF}), ZR_EUNSUPPORTED},
      {"raw map", Stored({.mapType = 2, .map = Bytes(12)}), ZR_EUNSUPPORTED},
      {"map type 3", Stored({.mapType = 3}), ZR_EUNSUPPORTED},
      {"depth 0", SunFile({.depth = 0}, Bytes(200)), ZR_EUNSUPPORTED},
      {"depth 2", SunFile({.depth = 2}, Bytes(200)), ZR_EUNSUPPORTED},
      {"depth 16", SunFile({.depth = 16}, Bytes(200)), ZR_EUNSUPPORTED},
      {"zero width", SunFile({.width = 0}, Bytes(200)), ZR_ECORRUPT},
      {"zero height", SunFile({.height = 0}, Bytes(200)), ZR_ECORRUPT},
      {"map of 7 bytes", Stored({.mapType = 1, .map = Bytes(7)}), ZR_ECORRUPT},
      {"map of 257 colours", Stored({.mapType = 1, .map = Bytes(771)}), ZR_ECORRUPT},
      {"map cut", Cut(Stored({.mapType = 1, .map = SunMap(256)}), 32 + 500), ZR_ETRUNCATED},
      {"stored data a byte short", Cut(Stored({}), 32 + 14 * 7 - 1), ZR_ETRUNCATED},
      {"24-bit data a byte short", Cut(Stored({.depth = 24}), 32 + 40 * 7 - 1), ZR_ETRUNCATED},
      {"encoded data ends in an escape",
       SunFile({.width = 2, .height = 1, .type = 2}, {0x80, 0x00, 0x80}), ZR_ETRUNCATED},
      {"encoded data ends before a run's value",
       SunFile({.width = 4, .height = 1, .type = 2}, {0x80, 0x03}), ZR_ETRUNCATED},
      {"encoded data a row short",
       SunFile({.width = 4, .height = 2, .type = 2}, {0x80, 0x03, 0x07}), ZR_ETRUNCATED},
      {"width past 65536", SunFile({.width = 65537, .height = 1}, Bytes(65538)), ZR_ETOOLARGE},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBytes(c.file), c.code) << c.what;
}

// A header promising a huge picture over a small file allocates nothing of that size:
// past the bitmap limit it is too large, within it the data cannot fill it.
TEST_F(RasTest, HostileSizesAllocateNothingLarge) {
  const struct {
    const char* what;
    SunHeader header;
    zarn::Code code;
  } cases[] = {
      {"65535 x 65535 x 8", {.width = 65535, .height = 65535}, ZR_ETOOLARGE},
      {"65535 x 65535 x 1", {.width = 65535, .height = 65535, .depth = 1}, ZR_ETOOLARGE},
      {"8192 x 8192 x 8 stored", {.width = 8192, .height = 8192}, ZR_ETRUNCATED},
      {"8192 x 8192 x 8 encoded", {.width = 8192, .height = 8192, .type = 2}, ZR_ETRUNCATED},
      {"8000 x 8000 x 32 encoded",
       {.width = 8000, .height = 8000, .depth = 32, .type = 2}, ZR_ETRUNCATED},
      {"8192 x 8192 x 8 with a map",
       {.width = 8192, .height = 8192, .mapType = 1, .map = SunMap(256)}, ZR_ETRUNCATED},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // 1 KiB of runs of 256: 87,000 bytes at most, far short of these pictures.
    Bytes data;
    while (data.size() < 1024) data.insert(data.end(), {0x80, 0xFF, 0x11});
    const std::string path = dir.Write("hostile.ras", SunFile(c.header, data));
    ResetLargestAllocation();
    EXPECT_EQ(TakeResult(ReadRas(path.c_str())).code, c.code) << c.what;
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20) << c.what;
  }
}

// What the pixels and palettes are where only our reading matters: the grey ramp
// without a map, white-and-black at depth 1, and the map's colours in order.
TEST_F(RasTest, PalettesOfIndexedPictures) {
  std::unique_ptr<gdi::Bitmap> bitmap;
  {
    const Bytes file = Stored({.width = 16, .height = 1, .depth = 4});
    zarn::ByteReader in({file.data(), file.size()});
    ASSERT_EQ(zarn::ras::Decode(in, bitmap), zarn::kOk);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(bitmap->palette[i], gdi::MakePixel(i * 17, i * 17, i * 17)) << i;
  }
  {
    const Bytes file = Stored({.width = 3, .height = 1, .depth = 1});
    zarn::ByteReader in({file.data(), file.size()});
    ASSERT_EQ(zarn::ras::Decode(in, bitmap), zarn::kOk);
    EXPECT_EQ(bitmap->palette[0], gdi::White);
    EXPECT_EQ(bitmap->palette[1], gdi::MakePixel(0, 0, 0));
    EXPECT_EQ(bitmap->at(0, 0), gdi::White);            // index 0
    EXPECT_EQ(bitmap->at(1, 0), gdi::MakePixel(0, 0, 0));  // index 7 & 1
  }
  {
    const Bytes map = SunMap(3);
    const Bytes file = SunFile({.width = 3, .height = 1, .mapType = 1, .map = map}, {2, 0, 1, 0});
    zarn::ByteReader in({file.data(), file.size()});
    ASSERT_EQ(zarn::ras::Decode(in, bitmap), zarn::kOk);
    for (int x = 0; x < 3; ++x) {
      const int i = bitmap->row(0)[x];
      EXPECT_EQ(i, (x + 2) % 3);
      EXPECT_EQ(bitmap->at(x, 0), gdi::MakePixel(map[i], map[3 + i], map[6 + i])) << x;
    }
  }
}

}  // namespace
}  // namespace zarn_test

