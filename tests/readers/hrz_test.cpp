// SPDX-License-Identifier: MIT
// ReadHRZ: the generated sample against the picture it was made from, sample scaling,
// and files of the wrong length.
#include <gtest/gtest.h>

#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadHrz(const char* f) { return ReadHRZ(f, 0, 0, 0, 0, 0, 0, 1); }

constexpr std::size_t kFrameBytes = 256 * 240 * 3;

class HrzTest : public NoLeakTest {};

// utc24.hrz is UTC24.TGA scaled to 256 x 240 by ImageMagick, which stores each sample
// divided by four and rounded, so that full intensity becomes 64.
TEST_F(HrzTest, HoldsItsSourceToSixBits) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const CommandResult r = RunCommand(ShellQuote(ConvertProgram()) + " " +
                                     ShellQuote(LegacySample("tga/UTC24.TGA")) +
                                     " -resize 256x240! -strip -depth 8 ppm:- 2>/dev/null");
  const auto source = ParsePpm(r.output);
  if (r.exitCode != 0 || !source) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string path = std::string(OV_SAMPLES_DIR) + "/generated/hrz/utc24.hrz";
  const Decoded d = TakeResult(ReadHrz(path.c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ExpectClose(*d.bitmap, *source, 3, "utc24.hrz");
}

TEST_F(HrzTest, SixBitSamplesScaleToEightAndAboveSixtyThreeIsFull) {
  Bytes frame(kFrameBytes, 0);
  const std::uint8_t first[] = {0, 21, 63, 64, 255, 32};
  std::copy(std::begin(first), std::end(first), frame.begin());
  frame[kFrameBytes - 3] = 63;  // the last pixel: red
  TempDir dir;
  const Decoded d = TakeResult(ReadHrz(dir.Write("f.hrz", frame).c_str()));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  ASSERT_EQ(d.bitmap->width, 256);
  ASSERT_EQ(d.bitmap->height, 240);
  EXPECT_EQ(d.bitmap->at(0, 0), gdi::MakePixel(0, 85, 255));
  EXPECT_EQ(d.bitmap->at(1, 0), gdi::MakePixel(255, 255, 130));
  EXPECT_EQ(d.bitmap->at(2, 0), gdi::MakePixel(0, 0, 0));
  EXPECT_EQ(d.bitmap->at(255, 239), gdi::MakePixel(255, 0, 0));
}

TEST_F(HrzTest, AFileOfAnotherLengthIsRefused) {
  TempDir dir;
  const struct {
    std::size_t bytes;
    std::int32_t code;
  } cases[] = {{0, ZR_ETRUNCATED}, {kFrameBytes - 1, ZR_ETRUNCATED}, {kFrameBytes + 1, ZR_EFORMAT}};
  for (const auto& c : cases) {
    const std::string path = dir.Write("f.hrz", Bytes(c.bytes, 7));
    EXPECT_EQ(ReadHrz(path.c_str()), c.code) << c.bytes;
  }
}

}  // namespace
}  // namespace zarn_test
