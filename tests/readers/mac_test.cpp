// SPDX-License-Identifier: MIT
// ReadMAC against netpbm's macptopbm, with and without a MacBinary header.
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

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

}  // namespace
}  // namespace zarn_test
