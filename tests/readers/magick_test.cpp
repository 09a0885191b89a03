// SPDX-License-Identifier: MIT
// The formats read through ImageMagick (ReadART, ReadCUT, ReadHRZ, ReadWPG) against
// what shares nothing with it: libwpg, netpbm, and the pixels a file was written from.
#include <gtest/gtest.h>

#include "allocation_probe.h"
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadArt(const char* f) { return ReadART(f, 0, 0, 0, 0, 0, 1); }
std::int32_t ReadHrz(const char* f) { return ReadHRZ(f, 0, 0, 0, 0, 0, 0, 1); }
std::int32_t ReadCut(const char* f) { return ReadCUT(f, 0, 0, 0, 0, 0, 0, 1); }
std::int32_t ReadWpg(const char* f) { return ReadWPG(f, 0, 0, 0, 0, 0, 0, 1); }

class MagickSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(MagickSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

const SampleCase kMagickSamples[] = {
    {"wpg/im_input.wpg", ReadWpg, Ref::Libwpg, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, MagickSamples, ::testing::ValuesIn(kMagickSamples),
                         [](const auto& info) { return CaseName(info.param.file); });

// porsches_top.art was written from the top 360 rows of porsches.mac.
TEST(MagickGenerated, ArtEqualsTheMacPaintItWasMadeFrom) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const CommandResult r = RunCommand(
      "macptopbm " + ShellQuote(LegacySample("mac/porsches.mac")) +
      " 2>/dev/null | pamcut -top 0 -height 360 2>/dev/null | ppmtoppm 2>/dev/null");
  const auto top = ParsePpm(r.output);
  if (!top) GTEST_SKIP() << "netpbm is missing";
  const Decoded d =
      TakeResult(ReadArt((std::string(OV_SAMPLES_DIR) + "/generated/art/porsches_top.art").c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectSamePixels(*d.bitmap, *top, "porsches_top.art");
}

// HRZ keeps six bits of each sample: utc24.hrz is UTC24.TGA scaled to 256 x 240.
TEST(MagickGenerated, HrzHoldsItsSourceToSixBits) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const CommandResult r = RunCommand(ShellQuote(ConvertProgram()) + " " +
                                     ShellQuote(LegacySample("tga/UTC24.TGA")) +
                                     " -resize 256x240! -depth 8 ppm:- 2>/dev/null");
  const auto source = ParsePpm(r.output);
  if (r.exitCode != 0 || !source) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string path = std::string(OV_SAMPLES_DIR) + "/generated/hrz/utc24.hrz";
  const Decoded d = TakeResult(ReadHrz(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectClose(*d.bitmap, *source, 4, "utc24.hrz");
}

}  // namespace
}  // namespace zarn_test
