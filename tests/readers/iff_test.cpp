// SPDX-License-Identifier: MIT
// ReadIFF against netpbm's ilbmtoppm and ffmpeg: the samples, files that ppmtoilbm
// writes, files written here for the variants no tool writes (EHB, masks, PBM, short
// and missing colour maps, runs across rows), and damaged and hostile files.
#include <algorithm>
#include <cstring>
#include <optional>

#include "allocation_probe.h"
#include "iff.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadIff(const char* f) { return ReadIFF(f, 0, 0, 0, 0, 0, 0, 1); }

constexpr const char* kFfmpegIff = "-f iff";

// ---- samples ----------------------------------------------------------------------

class IffSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(IffSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

// Both references agree on the plain pictures, which are held against each. Bryce (EHB)
// and the HAM6 picture follow ffmpeg; how netpbm differs there is checked below.
const SampleCase kIffSamples[] = {
    {"iff/owl.iff", ReadIff, Ref::Netpbm, "ilbmtoppm", 0},
    {"iff/owl.iff", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/AmigaAmiga.iff", ReadIff, Ref::Netpbm, "ilbmtoppm", 0},
    {"iff/AmigaAmiga.iff", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/GoldPorsche.iff", ReadIff, Ref::Netpbm, "ilbmtoppm", 0},
    {"iff/GoldPorsche.iff", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/IKKEGOD.iff", ReadIff, Ref::Netpbm, "ilbmtoppm", 0},
    {"iff/IKKEGOD.iff", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/ASH.PBM", ReadIff, Ref::Netpbm, "ilbmtoppm", 0},
    {"iff/ASH.PBM", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/Bryce.iff", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"iff/A4000T_HAM6.IFF", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, IffSamples, ::testing::ValuesIn(kIffSamples),
                         [](const auto& info) { return CaseNameWithRef(info.param); });

using IffTest = NoLeakTest;

// Where netpbm parts from the rule followed here, it does so only by its own rule: for
// the EHB picture it shows the file's stale CMAP entries 32 to 63 and agrees on every
// pixel below 32; for HAM it keeps the low nibble of a changed component and starts
// each row from black where ffmpeg (and the machine) start from CMAP colour 0, so that
// the high nibbles agree everywhere past the start of each row.
TEST_F(IffTest, NetpbmDiffersOnlyByItsEhbAndHamRules) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const std::string bryce = LegacySample("iff/Bryce.iff");
  const std::string ham = LegacySample("iff/A4000T_HAM6.IFF");
  const auto bryceRef = DecodeWithNetpbmTool("ilbmtoppm", bryce);
  const auto hamRef = DecodeWithNetpbmTool("ilbmtoppm", ham);
  if (!bryceRef || !hamRef) GTEST_SKIP() << "ilbmtoppm is missing";

  const Decoded ehb = TakeResult(ReadIff(bryce.c_str()));
  ASSERT_GT(ehb.code, 0) << ZarnStrError(ehb.code);
  ASSERT_EQ(ehb.bitmap->format, gdi::Format::Indexed8);
  int low = 0, high = 0, lowDiffer = 0, highDiffer = 0;
  for (int y = 0; y < ehb.bitmap->height; ++y) {
    for (int x = 0; x < ehb.bitmap->width; ++x) {
      const gdi::Pixel p = ehb.bitmap->at(x, y);
      const auto want = bryceRef->at(x, y);
      const bool same = gdi::Red(p) == want[0] && gdi::Green(p) == want[1] &&
                        gdi::Blue(p) == want[2];
      if (ehb.bitmap->row(y)[x] < 32) {
        ++low;
        lowDiffer += same ? 0 : 1;
      } else {
        ++high;
        highDiffer += same ? 0 : 1;
      }
    }
  }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0) << "the picture uses half-bright colours";
  EXPECT_EQ(lowDiffer, 0);
  EXPECT_GT(highDiffer, 0) << "netpbm shows the file's own entries 32 to 63";

  const Decoded h = TakeResult(ReadIff(ham.c_str()));
  ASSERT_GT(h.code, 0) << ZarnStrError(h.code);
  ASSERT_EQ(h.bitmap->format, gdi::Format::Rgb32);
  // Per row: the pixels whose high nibbles differ, which must all lie before the first
  // that agrees: the run from the row's start that a held component carries over.
  const RgbImage ours = ToRgb(*h.bitmap);
  ASSERT_EQ(ours.rgb.size(), hamRef->rgb.size());
  int rowsStartingApart = 0, lowOnly = 0;
  for (int y = 0; y < ours.height; ++y) {
    bool agreed = false;
    for (int x = 0; x < ours.width; ++x) {
      const auto a = ours.at(x, y), b = hamRef->at(x, y);
      bool high = false;
      for (int c = 0; c < 3; ++c) {
        high = high || (a[c] >> 4) != (b[c] >> 4);
        lowOnly += (a[c] >> 4) == (b[c] >> 4) && a[c] != b[c] ? 1 : 0;
      }
      if (high) {
        ASSERT_FALSE(agreed) << "(" << x << "," << y << ") differs past the row's start";
        if (x == 0) ++rowsStartingApart;
      } else {
        agreed = true;
      }
    }
  }
  EXPECT_GT(rowsStartingApart, 0) << "netpbm starts rows from black";
  EXPECT_GT(lowOnly, 0) << "netpbm keeps the low nibbles";
}

// ---- files that ppmtoilbm writes ------------------------------------------------------

class IffWritten : public NoLeakTest, public ::testing::WithParamInterface<WriterCase> {};
TEST_P(IffWritten, EqualAnIndependentDecoder) { CheckWriter(GetParam()); }

// pnmquant cuts the picture to a number of colours that fits the planes asked for.
const WriterCase kIffWriters[] = {
    {"planes1", "iff", "pnmquant 2 {in} | ppmtoilbm > {out}", ReadIff, Ref::Netpbm,
     "ilbmtoppm", 0},
    {"planes2_stored", "iff", "pnmquant 4 {in} | ppmtoilbm -nocompress > {out}", ReadIff,
     Ref::Netpbm, "ilbmtoppm", 0},
    {"planes3", "iff", "pnmquant 8 {in} | ppmtoilbm > {out}", ReadIff, Ref::Ffmpeg, kFfmpegIff,
     0},
    {"planes4", "iff", "pnmquant 16 {in} | ppmtoilbm > {out}", ReadIff, Ref::Netpbm,
     "ilbmtoppm", 0},
    {"planes5", "iff", "pnmquant 32 {in} | ppmtoilbm > {out}", ReadIff, Ref::Netpbm,
     "ilbmtoppm", 0},
    {"planes7_fixed", "iff", "pnmquant 100 {in} | ppmtoilbm -fixplanes 7 > {out}", ReadIff,
     Ref::Ffmpeg, kFfmpegIff, 0},
    {"planes8", "iff", "pnmquant 256 {rich} | ppmtoilbm -aga > {out}", ReadIff, Ref::Netpbm,
     "ilbmtoppm", 0},
    {"planes8_stored", "iff", "pnmquant 256 {rich} | ppmtoilbm -aga -nocompress > {out}",
     ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"ham6", "iff", "ppmtoilbm -ham6 {rich} > {out}", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"ham6_stored", "iff", "ppmtoilbm -ham6 -nocompress {rich} > {out}", ReadIff, Ref::Ffmpeg,
     kFfmpegIff, 0},
    {"ham8", "iff", "ppmtoilbm -ham8 {rich} > {out}", ReadIff, Ref::Ffmpeg, kFfmpegIff, 0},
    {"true24", "iff", "ppmtoilbm -24force {rich} > {out}", ReadIff, Ref::Netpbm, "ilbmtoppm",
     0},
    {"true24_stored", "iff", "ppmtoilbm -24force -nocompress {rich} > {out}", ReadIff,
     Ref::Ffmpeg, kFfmpegIff, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, IffWritten, ::testing::ValuesIn(kIffWriters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files written here ---------------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A chunk, padded to an even length.
Bytes Chunk(const char* id, const Bytes& data, std::optional<std::uint32_t> size = {}) {
  Bytes b(id, id + 4);
  AppendBe32(b, size.value_or(static_cast<std::uint32_t>(data.size())));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);
  return b;
}

Bytes Form(const char* type, const Bytes& chunks) {
  Bytes b = {'F', 'O', 'R', 'M'};
  AppendBe32(b, static_cast<std::uint32_t>(chunks.size() + 4));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// ByteRun1: runs of three or more equal bytes as repeats, the rest as literals.
Bytes ByteRun(const std::uint8_t* p, std::size_t n) {
  Bytes out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(p[i]);
      i += run;
      continue;
    }
    std::size_t lit = 0;
    while (i + lit < n && lit < 128) {
      if (i + lit + 2 < n && p[i + lit] == p[i + lit + 1] && p[i + lit] == p[i + lit + 2])
        break;
      ++lit;
    }
    out.push_back(static_cast<std::uint8_t>(lit - 1));
    out.insert(out.end(), p + i, p + i + lit);
    i += lit;
  }
  return out;
}

struct IffSpec {
  const char* type = "ILBM";
  int width = 1, height = 1, planes = 1;
  int masking = 0, compression = 1, transparent = 0;
  std::optional<Bytes> cmap;          // the CMAP chunk's bytes
  std::optional<std::uint32_t> camg;  // a CAMG chunk
  std::vector<std::uint32_t> pixels;  // indices, or 0xRRGGBB for 24 planes
  bool runsAcrossRows = false;        // one ByteRun1 stream over the whole body
  bool pbmPadding = true;             // PBM rows of an odd width padded to even
  Bytes extraChunks;                  // written before the BMHD
};

// The body before compression, and its rows (each plane row of an ILBM, each row of a
// PBM) as [begin, end) offsets.
Bytes RawBody(const IffSpec& s, std::vector<std::size_t>& rowEnds) {
  Bytes raw;
  if (std::strcmp(s.type, "PBM ") == 0) {
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x)
        raw.push_back(static_cast<std::uint8_t>(s.pixels[y * s.width + x]));
      if (s.width % 2 != 0 && s.pbmPadding) raw.push_back(0);
      rowEnds.push_back(raw.size());
    }
    return raw;
  }
  const std::size_t rowBytes = (s.width + 15) / 16 * 2;
  const int planeRows = s.planes + (s.masking == 1 ? 1 : 0);
  for (int y = 0; y < s.height; ++y) {
    for (int p = 0; p < planeRows; ++p) {
      Bytes row(rowBytes, 0);
      for (int x = 0; x < s.width; ++x) {
        const std::uint32_t v = s.pixels[y * s.width + x];
        std::uint32_t bit = 0;
        if (p >= s.planes) {
          bit = (x + y) % 3 != 0;  // the mask: a pattern, so that it is not all ones
        } else if (s.planes == 24) {
          const int shift = p < 8 ? 16 + p : p < 16 ? p - 8 + 8 : p - 16;
          bit = (v >> shift) & 1;
        } else {
          bit = (v >> p) & 1;
        }
        if (bit) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      raw.insert(raw.end(), row.begin(), row.end());
      rowEnds.push_back(raw.size());
    }
  }
  return raw;
}

Bytes WriteIff(const IffSpec& s) {
  Bytes bmhd;
  AppendBe16(bmhd, s.width);
  AppendBe16(bmhd, s.height);
  AppendBe32(bmhd, 0);  // x, y
  bmhd.push_back(static_cast<std::uint8_t>(s.planes));
  bmhd.push_back(static_cast<std::uint8_t>(s.masking));
  bmhd.push_back(static_cast<std::uint8_t>(s.compression));
  bmhd.push_back(0);
  AppendBe16(bmhd, s.transparent);
  bmhd.push_back(10);
  bmhd.push_back(11);
  AppendBe16(bmhd, s.width);
  AppendBe16(bmhd, s.height);

  std::vector<std::size_t> rowEnds;
  const Bytes raw = RawBody(s, rowEnds);
  Bytes body;
  if (s.compression == 0) {
    body = raw;
  } else if (s.runsAcrossRows) {
    body = ByteRun(raw.data(), raw.size());
  } else {
    std::size_t begin = 0;
    for (const std::size_t end : rowEnds) {
      const Bytes part = ByteRun(raw.data() + begin, end - begin);
      body.insert(body.end(), part.begin(), part.end());
      begin = end;
    }
  }

  Bytes chunks = s.extraChunks;
  const Bytes h = Chunk("BMHD", bmhd);
  chunks.insert(chunks.end(), h.begin(), h.end());
  if (s.cmap) {
    const Bytes c = Chunk("CMAP", *s.cmap);
    chunks.insert(chunks.end(), c.begin(), c.end());
  }
  if (s.camg) {
    Bytes mode;
    AppendBe32(mode, *s.camg);
    const Bytes c = Chunk("CAMG", mode);
    chunks.insert(chunks.end(), c.begin(), c.end());
  }
  const Bytes b = Chunk("BODY", body);
  chunks.insert(chunks.end(), b.begin(), b.end());
  return Form(s.type, chunks);
}

// `count` colours, distinct and not 4-bit-looking.
Bytes Colours(int count, unsigned seed = 7) {
  Bytes c;
  for (int i = 0; i < count; ++i) {
    c.push_back(static_cast<std::uint8_t>(i * 37 + seed));
    c.push_back(static_cast<std::uint8_t>(255 - i * 11));
    c.push_back(static_cast<std::uint8_t>((i * 73 + seed * 3) & 0xFF));
  }
  return c;
}

IffSpec Picture(int width, int height, int planes, std::uint32_t limit, unsigned seed) {
  IffSpec s;
  s.width = width;
  s.height = height;
  s.planes = planes;
  s.pixels = PatternPixels(width, height, limit, seed);
  s.cmap = Colours(std::min<int>(1 << std::min(planes, 8), 256));
  return s;
}

template <typename Change>
IffSpec With(IffSpec s, Change change) {
  change(s);
  return s;
}

struct MadeCase {
  const char* name;
  IffSpec spec;
  Ref ref;
  const char* tool;
};

// The variants no tool writes, each held against a reference that reads it as the
// decoder does (see iff.h for where they part).
const MadeCase kMade[] = {
    {"ehb", With(Picture(45, 7, 6, 64, 1), [](IffSpec& s) { s.camg = 0x80; }), Ref::Ffmpeg,
     kFfmpegIff},
    // A full 64-entry CMAP, as Deluxe Paint writes it: entries 32 to 63 are not used.
    {"ehb_stale_entries",
     With(Picture(45, 7, 6, 64, 2), [](IffSpec& s) { s.camg = 0x4080; s.cmap = Colours(64); }),
     Ref::Ffmpeg, kFfmpegIff},
    {"mask_plane", With(Picture(37, 9, 3, 8, 3), [](IffSpec& s) { s.masking = 1; }),
     Ref::Netpbm, "ilbmtoppm"},
    {"mask_plane_ffmpeg", With(Picture(37, 9, 4, 16, 4), [](IffSpec& s) { s.masking = 1; }),
     Ref::Ffmpeg, kFfmpegIff},
    {"mask_plane_8", With(Picture(20, 5, 8, 256, 5), [](IffSpec& s) { s.masking = 1; }),
     Ref::Netpbm, "ilbmtoppm"},
    {"transparent_colour",
     With(Picture(33, 6, 2, 4, 6), [](IffSpec& s) { s.masking = 2; s.transparent = 1; }),
     Ref::Netpbm, "ilbmtoppm"},
    {"transparent_colour_ffmpeg",
     With(Picture(33, 6, 2, 4, 6), [](IffSpec& s) { s.masking = 2; s.transparent = 3; }),
     Ref::Ffmpeg, kFfmpegIff},
    {"short_cmap", With(Picture(40, 4, 4, 16, 7), [](IffSpec& s) { s.cmap = Colours(5); }),
     Ref::Ffmpeg, kFfmpegIff},
    {"cmap_with_a_tail",
     With(Picture(40, 4, 3, 8, 8),
          [](IffSpec& s) { s.cmap = Colours(8); s.cmap->push_back(0x99); }),
     Ref::Netpbm, "ilbmtoppm"},
    {"no_cmap_1", With(Picture(19, 3, 1, 2, 9), [](IffSpec& s) { s.cmap.reset(); }),
     Ref::Netpbm, "ilbmtoppm"},
    {"no_cmap_3", With(Picture(19, 3, 3, 8, 10), [](IffSpec& s) { s.cmap.reset(); }),
     Ref::Netpbm, "ilbmtoppm"},
    {"no_cmap_8", With(Picture(19, 3, 8, 256, 11), [](IffSpec& s) { s.cmap.reset(); }),
     Ref::Ffmpeg, kFfmpegIff},
    {"four_bit_cmap",
     With(Picture(30, 4, 4, 16, 12),
          [](IffSpec& s) {
            for (auto& v : *s.cmap) v &= 0xF0;
          }),
     Ref::Ffmpeg, kFfmpegIff},
    {"ham5", With(Picture(50, 6, 5, 32, 13), [](IffSpec& s) { s.camg = 0x800; }), Ref::Ffmpeg,
     kFfmpegIff},
    {"ham6_masked", With(Picture(50, 6, 6, 64, 14), [](IffSpec& s) {
       s.camg = 0x800;
       s.masking = 1;
     }),
     Ref::Ffmpeg, kFfmpegIff},
    {"ham7", With(Picture(50, 6, 7, 128, 15), [](IffSpec& s) { s.camg = 0x800; }),
     Ref::Ffmpeg, kFfmpegIff},
    {"ham8_short_cmap",
     With(Picture(50, 6, 8, 256, 16), [](IffSpec& s) { s.camg = 0x800; s.cmap = Colours(20); }),
     Ref::Ffmpeg, kFfmpegIff},
    {"ham_bit_on_4_planes", With(Picture(50, 6, 4, 16, 17), [](IffSpec& s) { s.camg = 0x800; }),
     Ref::Ffmpeg, kFfmpegIff},
    {"other_mode_bits", With(Picture(50, 6, 5, 32, 18), [](IffSpec& s) { s.camg = 0x29004; }),
     Ref::Netpbm, "ilbmtoppm"},
    {"true24_masked", With(Picture(21, 5, 24, 1u << 24, 19), [](IffSpec& s) {
       s.cmap.reset();
       s.masking = 1;
     }),
     Ref::Netpbm, "ilbmtoppm"},
    {"pbm_even", With(Picture(40, 6, 8, 256, 20), [](IffSpec& s) { s.type = "PBM "; }),
     Ref::Netpbm, "ilbmtoppm"},
    {"pbm_stored", With(Picture(40, 6, 8, 256, 21), [](IffSpec& s) {
       s.type = "PBM ";
       s.compression = 0;
     }),
     Ref::Ffmpeg, kFfmpegIff},
    {"pbm_odd_unpadded", With(Picture(41, 6, 8, 256, 22), [](IffSpec& s) {
       s.type = "PBM ";
       s.pbmPadding = false;
     }),
     Ref::Netpbm, "ilbmtoppm"},
    {"pbm_odd_unpadded_ffmpeg", With(Picture(41, 6, 8, 256, 23), [](IffSpec& s) {
       s.type = "PBM ";
       s.pbmPadding = false;
     }),
     Ref::Ffmpeg, kFfmpegIff},
    {"pbm_odd_padded_stored", With(Picture(41, 6, 8, 256, 24), [](IffSpec& s) {
       s.type = "PBM ";
       s.compression = 0;
     }),
     Ref::Ffmpeg, kFfmpegIff},
    {"pbm_no_cmap", With(Picture(40, 6, 8, 256, 25), [](IffSpec& s) {
       s.type = "PBM ";
       s.cmap.reset();
     }),
     Ref::Netpbm, "ilbmtoppm"},
    // Odd-sized chunks before the BMHD and between it and the BODY, skipped with their
    // pad bytes.
    {"odd_chunks", With(Picture(24, 4, 2, 4, 26), [](IffSpec& s) {
       s.extraChunks = Chunk("ANNO", Bytes{'a', 'b', 'c'});
       const Bytes more = Chunk("GRAB", Bytes{1, 2, 3, 4, 5});
       s.extraChunks.insert(s.extraChunks.end(), more.begin(), more.end());
     }),
     Ref::Netpbm, "ilbmtoppm"},
};

class IffMade : public NoLeakTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(IffMade, EqualAReference) {
  const MadeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("made.iff", WriteIff(c.spec));
  const std::optional<RgbImage> ref = DecodeWithRef(c.ref, c.tool, path);
  if (!ref) GTEST_SKIP() << "the reference decoder is missing or refuses the file";
  const Decoded d = TakeResult(ReadIff(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  const bool rgb = c.spec.planes == 24 || (c.spec.camg && (*c.spec.camg & 0x800) != 0 &&
                                           c.spec.planes >= 5);
  EXPECT_EQ(d.bitmap->format, rgb ? gdi::Format::Rgb32 : gdi::Format::Indexed8);
  ExpectClose(*d.bitmap, *ref, 0, c.name);
  if (d.bitmap->format == gdi::Format::Indexed8) {
    // The indices themselves, not only the colours they show.
    for (int y = 0; y < d.bitmap->height; ++y)
      for (int x = 0; x < d.bitmap->width; ++x)
        ASSERT_EQ(d.bitmap->row(y)[x], c.spec.pixels[y * c.spec.width + x])
            << "(" << x << "," << y << ")";
  }
}
INSTANTIATE_TEST_SUITE_P(Legacy, IffMade, ::testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// The lasso (masking 3) leaves the picture whole; both references refuse it. It reads as
// the same file without a mask does.
TEST_F(IffTest, LassoReadsAsNoMask) {
  TempDir dir;
  const IffSpec plain = Picture(29, 5, 3, 8, 30);
  const Decoded lasso =
      TakeResult(ReadIff(dir.Write("lasso.iff", WriteIff(With(plain, [](IffSpec& s) {
                                     s.masking = 3;
                                   }))).c_str()));
  const Decoded none = TakeResult(ReadIff(dir.Write("plain.iff", WriteIff(plain)).c_str()));
  ASSERT_GT(lasso.code, 0) << ZarnStrError(lasso.code);
  ASSERT_GT(none.code, 0) << ZarnStrError(none.code);
  EXPECT_EQ(lasso.bitmap->bits, none.bitmap->bits);
  EXPECT_EQ(lasso.bitmap->palette, none.bitmap->palette);
}

// Runs carried on past the end of a plane row (some writers compress the whole body as
// one stream) fill the next row: literals of up to 128 bytes over plane rows of 8 or
// 6 bytes cross rows, as do repeats. Neither reference reads such files (netpbm
// refuses them, ffmpeg cuts each run at its row's end), so the pixels written are the
// reference.
TEST_F(IffTest, RunsAcrossRowsFillTheNextRow) {
  TempDir dir;
  const IffSpec cases[] = {
      With(Picture(64, 12, 5, 32, 31), [](IffSpec& s) { s.runsAcrossRows = true; }),
      With(Picture(41, 12, 8, 256, 32), [](IffSpec& s) {
        s.type = "PBM ";
        s.runsAcrossRows = true;
      }),
      With(Picture(48, 12, 3, 8, 33), [](IffSpec& s) {
        s.runsAcrossRows = true;
        std::fill(s.pixels.begin(), s.pixels.end(), 5u);  // repeats of 12 over 6-byte rows
      }),
  };
  for (const IffSpec& s : cases) {
    const Decoded d = TakeResult(ReadIff(dir.Write("runs.iff", WriteIff(s)).c_str()));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        ASSERT_EQ(d.bitmap->row(y)[x], s.pixels[y * s.width + x]) << "(" << x << "," << y << ")";
  }
}

// The HAM rule on a row written by hand: a base colour, then blue, red and green
// changed in turn, each component's held bits repeated down; the first pixel of each
// row changes CMAP colour 0.
TEST_F(IffTest, HamHoldsAndModifies) {
  TempDir dir;
  IffSpec s;
  s.width = 5;
  s.height = 2;
  s.planes = 6;
  s.camg = 0x800;
  s.cmap = Bytes{0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0};
  // Row 0: blue := 3 on colour 0, then colour 1, red := 15, green := 1, blue := 0.
  // Row 1: green := 9 on colour 0, then the rest as row 0.
  s.pixels = {0x13, 0x01, 0x2F, 0x31, 0x10, 0x39, 0x01, 0x2F, 0x31, 0x10};
  const Decoded d = TakeResult(ReadIff(dir.Write("ham.iff", WriteIff(s)).c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  const gdi::Pixel want[2][5] = {
      {gdi::MakePixel(0x10, 0x20, 0x33), gdi::MakePixel(0xA0, 0xB0, 0xC0),
       gdi::MakePixel(0xFF, 0xB0, 0xC0), gdi::MakePixel(0xFF, 0x11, 0xC0),
       gdi::MakePixel(0xFF, 0x11, 0x00)},
      {gdi::MakePixel(0x10, 0x99, 0x30), gdi::MakePixel(0xA0, 0xB0, 0xC0),
       gdi::MakePixel(0xFF, 0xB0, 0xC0), gdi::MakePixel(0xFF, 0x11, 0xC0),
       gdi::MakePixel(0xFF, 0x11, 0x00)},
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(d.bitmap->at(x, y), want[y][x]) << x << "," << y;
}

// ---- damaged and hostile files --------------------------------------------------------

Bytes Sound() {
  IffSpec s = Picture(37, 6, 4, 16, 40);
  s.camg = 0;
  return WriteIff(s);
}

Bytes WithBmhd(const Bytes& file, std::size_t field, std::initializer_list<std::uint8_t> v) {
  Bytes b = file;
  std::copy(v.begin(), v.end(), b.begin() + 20 + static_cast<std::ptrdiff_t>(field));
  return b;
}

TEST_F(IffTest, DamagedAndForeignFilesGiveTheirCode) {
  TempDir dir;
  const Bytes sound = Sound();
  ASSERT_GT(TakeResult(ReadIff(dir.Write("sound.iff", sound).c_str())).code, 0);
  const IffSpec base = Picture(16, 2, 2, 4, 41);
  const Bytes bmhd = Bytes(sound.begin() + 12, sound.begin() + 40);  // header and data
  const auto group = [](const char* name, const char* type) {
    Bytes b(name, name + 4);
    AppendBe32(b, 4);
    b.insert(b.end(), type, type + 4);
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    std::int32_t code;
  } cases[] = {
      {"not iff", Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0, 0, 0},
       ZR_EFORMAT},
      {"empty", Bytes{}, ZR_ETRUNCATED},
      {"list", group("LIST", "ILBM"), ZR_EUNSUPPORTED},
      {"cat", group("CAT ", "ILBM"), ZR_EUNSUPPORTED},
      {"sound form", Form("8SVX", Chunk("VHDR", Bytes(20, 0))), ZR_EUNSUPPORTED},
      {"anim form", Form("ANIM", Chunk("FORM", Bytes(4, 0))), ZR_EUNSUPPORTED},
      {"compression 2", WithBmhd(sound, 10, {2}), ZR_EUNSUPPORTED},
      {"masking 4", WithBmhd(sound, 9, {4}), ZR_EUNSUPPORTED},
      {"12 planes", WriteIff(With(base, [](IffSpec& s) { s.planes = 12; })), ZR_EUNSUPPORTED},
      {"32 planes", WriteIff(With(base, [](IffSpec& s) { s.planes = 32; })), ZR_EUNSUPPORTED},
      {"pbm of 4 planes",
       WriteIff(With(base, [](IffSpec& s) { s.type = "PBM "; s.planes = 4; })),
       ZR_EUNSUPPORTED},
      {"pbm with a mask plane",
       WriteIff(With(Picture(16, 2, 8, 256, 42), [](IffSpec& s) {
         s.type = "PBM ";
         s.masking = 1;
       })),
       ZR_EUNSUPPORTED},
      {"colour map alone", Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end())) +
                                            Chunk("CMAP", Colours(4))),
       ZR_ECORRUPT},  // 4 planes, no BODY
      {"zero planes", WithBmhd(sound, 8, {0}), ZR_EUNSUPPORTED},
      {"zero width", WithBmhd(sound, 0, {0, 0}), ZR_ECORRUPT},
      {"zero height", WithBmhd(sound, 2, {0, 0}), ZR_ECORRUPT},
      {"short bmhd", Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end() - 1)) +
                                      Chunk("BODY", Bytes(64, 0))),
       ZR_ECORRUPT},
      {"short camg", Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end())) +
                                      Chunk("CAMG", Bytes{0, 0}) + Chunk("BODY", Bytes(64, 0))),
       ZR_ECORRUPT},
      {"empty cmap", Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end())) +
                                      Chunk("CMAP", Bytes{1, 2}) + Chunk("BODY", Bytes(64, 0))),
       ZR_ECORRUPT},
      {"body first", Form("ILBM", Chunk("BODY", Bytes(64, 0)) +
                                      Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end()))),
       ZR_ECORRUPT},
      {"no bmhd", Form("ILBM", Chunk("CMAP", Colours(4))), ZR_ECORRUPT},
      {"form size too small", [&] {
         Bytes b = sound;
         b[4] = b[5] = b[6] = 0;
         b[7] = 3;
         return b;
       }(),
       ZR_ECORRUPT},
      // A CMAP whose size passes the end of the file, before the BODY.
      {"cmap past the end", Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end())) +
                                             Chunk("CMAP", Colours(4), 0xFFFFFFF0u)),
       ZR_ETRUNCATED},
      // A BODY that holds less than its size says, with the file going on after it.
      {"body shorter than the picture",
       Form("ILBM", Chunk("BMHD", Bytes(bmhd.begin() + 8, bmhd.end())) +
                        Chunk("BODY", Bytes(10, 0)) + Chunk("ANNO", Bytes(400, 0))),
       ZR_ETRUNCATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TakeResult(ReadIff(dir.Write("bad.iff", c.file).c_str())).code, c.code);
  }
}

// ppmtoilbm's colour map files (-cmaponly: 0 planes and no BODY) hold no picture.
TEST_F(IffTest, ColourMapFilesAreUnsupported) {
  TempDir dir;
  WritePpm(dir, "in.ppm", TestPicture());
  const std::string out = dir / "cmap.iff";
  if (RunCommand("pnmquant 16 " + ShellQuote(dir / "in.ppm") + " 2>/dev/null | ppmtoilbm " +
                 "-cmaponly > " + ShellQuote(out) + " 2>/dev/null")
          .exitCode != 0)
    GTEST_SKIP() << "ppmtoilbm is missing";
  EXPECT_EQ(TakeResult(ReadIff(out.c_str())).code, ZR_EUNSUPPORTED);
}

// A file cut anywhere before the end of its BODY's data is truncated, in the chunk
// headers, in the colour map or in the runs; stored and compressed. The BODY ends the
// file: only its pad byte, when it has one, may go.
TEST_F(IffTest, FilesCutShortAreTruncatedWhereverTheCutFalls) {
  TempDir dir;
  for (const int compression : {0, 1}) {
    IffSpec s = Picture(37, 6, 4, 16, 43);
    s.compression = compression;
    s.camg = 0;
    const Bytes whole = WriteIff(s);
    const auto body = std::search(whole.begin(), whole.end(), "BODY", "BODY" + 4);
    ASSERT_NE(body, whole.end());
    const std::size_t bodySize = std::size_t{body[4]} << 24 | std::size_t{body[5]} << 16 |
                                 std::size_t{body[6]} << 8 | body[7];
    const std::size_t dataEnd = static_cast<std::size_t>(body - whole.begin()) + 8 + bodySize;
    ASSERT_EQ(whole.size(), dataEnd + bodySize % 2);
    ASSERT_GT(TakeResult(ReadIff(dir.Write("whole.iff", whole).c_str())).code, 0);
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      const std::int32_t code = TakeResult(ReadIff(dir.Write("cut.iff", cut).c_str())).code;
      if (n < dataEnd)
        ASSERT_EQ(code, ZR_ETRUNCATED) << "compression " << compression << ", cut at " << n
                                       << " of " << whole.size();
      else
        ASSERT_GT(code, 0) << "only the pad byte is cut";
    }
  }
}

// A BODY whose size passes the end of the file is read as far as the file goes: whole
// when the data is all there.
TEST_F(IffTest, BodySizePastTheEndIsReadToTheEnd) {
  TempDir dir;
  Bytes file = Sound();
  const auto body = std::search(file.begin(), file.end(), "BODY", "BODY" + 4);
  ASSERT_NE(body, file.end());
  std::fill(body + 4, body + 8, 0xFF);
  const Decoded d = TakeResult(ReadIff(dir.Write("long.iff", file).c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  const Decoded sound = TakeResult(ReadIff(dir.Write("sound.iff", Sound()).c_str()));
  ASSERT_GT(sound.code, 0);
  EXPECT_EQ(d.bitmap->bits, sound.bitmap->bits);
}

// Huge sizes in a small file cost no memory: refused as too large, or, when the picture
// would fit, because the body cannot fill it.
TEST_F(IffTest, HostileSizesAreRefusedBeforeAllocating) {
  TempDir dir;
  const auto header = [](unsigned w, unsigned h, unsigned planes, unsigned compression) {
    Bytes bmhd;
    AppendBe16(bmhd, w);
    AppendBe16(bmhd, h);
    AppendBe32(bmhd, 0);
    bmhd.insert(bmhd.end(), {static_cast<std::uint8_t>(planes), 0,
                             static_cast<std::uint8_t>(compression), 0, 0, 0, 1, 1});
    AppendBe16(bmhd, w);
    AppendBe16(bmhd, h);
    Bytes runs;
    for (int i = 0; i < 1000; ++i) runs.insert(runs.end(), {0x81, 0x55});  // 128 each
    return Form("ILBM", Chunk("BMHD", bmhd) + Chunk("BODY", runs));
  };
  const struct {
    const char* name;
    Bytes file;
    std::int32_t code;
  } cases[] = {
      {"65535 x 65535, 8 planes", header(65535, 65535, 8, 1), ZR_ETOOLARGE},
      {"65535 x 65535, 1 plane stored", header(65535, 65535, 1, 0), ZR_ETOOLARGE},
      {"16000 x 16000, 1 plane", header(16000, 16000, 1, 1), ZR_ETRUNCATED},
      {"8000 x 8000, 24 planes", header(8000, 8000, 24, 1), ZR_ETRUNCATED},
      {"12000 x 12000, 24 planes", header(12000, 12000, 24, 1), ZR_ETOOLARGE},
      {"65535 x 4000, 8 planes stored", header(65535, 4000, 8, 0), ZR_ETRUNCATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("huge.iff", c.file);
    ResetLargestAllocation();
    EXPECT_EQ(TakeResult(ReadIff(path.c_str())).code, c.code);
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
}

// Runs that overshoot the last row, or a plane row, end in the stream: nothing is
// written past the buffers (the sanitizer build checks), and the picture is whole.
TEST_F(IffTest, RunsPastThePictureStayInside) {
  TempDir dir;
  // One repeat of 128 for a 2-byte picture; a literal of 128 for it; an 8-bit PBM of
  // 3 x 1 given a repeat of 128.
  const auto replaceBody = [](const char* type, const Bytes& head, const Bytes& body) {
    return Form(type, head + Chunk("BODY", body));
  };
  Bytes bmhd1;
  AppendBe16(bmhd1, 16);
  AppendBe16(bmhd1, 1);
  AppendBe32(bmhd1, 0);
  bmhd1.insert(bmhd1.end(), {1, 0, 1, 0, 0, 0, 1, 1});
  AppendBe16(bmhd1, 16);
  AppendBe16(bmhd1, 1);
  Bytes bmhdPbm = bmhd1;
  bmhdPbm[1] = 3;
  bmhdPbm[8] = 8;
  Bytes literal = {0x7F};
  for (int i = 0; i < 128; ++i) literal.push_back(static_cast<std::uint8_t>(i));
  const struct {
    const char* name;
    Bytes file;
    gdi::Pixel first;
  } cases[] = {
      {"repeat", replaceBody("ILBM", Chunk("BMHD", bmhd1), Bytes{0x81, 0xAA}), 0xFFFFFFFF},
      {"literal", replaceBody("ILBM", Chunk("BMHD", bmhd1), literal), 0xFF000000},
      {"pbm repeat", replaceBody("PBM ", Chunk("BMHD", bmhdPbm), Bytes{0x81, 0x07}),
       0xFF070707},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = TakeResult(ReadIff(dir.Write("over.iff", c.file).c_str()));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    EXPECT_EQ(d.bitmap->at(0, 0), c.first);
  }
}

}  // namespace
}  // namespace zarn_test
