// SPDX-License-Identifier: MIT
// ReadRAS against netpbm and Pillow, on the samples and on files that netpbm and
// ImageMagick write.
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadRas(const char* f) { return ReadRAS(f, 0, 0, 0, 0, 0, 0, 1); }

class RasSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(RasSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

const SampleCase kRasSamples[] = {
    {"ras/gray.ras", ReadRas, Ref::Pillow, nullptr, 0},
    {"ras/pillow_hopper.ras", ReadRas, Ref::Pillow, nullptr, 0},
    {"ras/4bpp.ras", ReadRas, Ref::Pillow, nullptr, 0},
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

}  // namespace
}  // namespace zarn_test
