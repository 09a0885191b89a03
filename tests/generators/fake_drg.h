// SPDX-License-Identifier: MIT
// Stand-ins for the DRG reader's exports: a record the test sets, and strips whose
// colour tells their row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gdi/gdi.h"
#include "zarn.h"

namespace ovtest {

struct FakeDrg {
  static inline ZarnDrgRecord record;
  static inline std::int32_t infoResult = 0;
  static inline int infoCalls = 0;
  static inline std::vector<std::pair<int, int>> asked;  // (y, width)
  static inline int failAt = -1;                          // the strip that is not delivered

  // Zeroes the whole record, then fills Desc with blanks and copies in at most sizeof Desc bytes
  // of desc, so a short title such as "WOODBURY NJ" is followed by spaces, which is how the padded
  // title reaches the caption; the counters and failAt go back to their defaults because these
  // statics outlive each test.
  static void Reset(std::int32_t width, std::int32_t height, const char* desc = "WOODBURY NJ") {
    std::memset(&record, 0, sizeof record);
    record.Width = width;
    record.Height = height;
    std::memset(record.Desc, ' ', sizeof record.Desc);
    std::memcpy(record.Desc, desc, std::min(std::strlen(desc), sizeof record.Desc));
    infoResult = 0;
    infoCalls = 0;
    asked.clear();
    failAt = -1;
  }
  // Counts the call and hands back the test's record together with infoResult, so a test can make
  // the call fail while the record still carries a size and title.
  static std::int32_t Info(ZarnDrgRecord* r, const char*, std::intptr_t, std::intptr_t) {
    ++infoCalls;
    *r = record;
    return infoResult;
  }
  static std::int32_t Read(const char*, std::intptr_t, std::intptr_t, std::int32_t a,
                           std::int32_t b, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h, std::int32_t flag) {
    // Each strip request must start at column 0 and ask for a 240-row strip with flag 1; only y
    // and the width vary.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(flag, 1);
    // The request is logged before failAt is checked, so a strip that is not delivered still
    // counts in asked.
    asked.emplace_back(y, w);
    // failAt counts requests from 1: failAt 3 fails the third strip, the one at y = 480.
    if (static_cast<int>(asked.size()) == failAt) return -4;
    auto bitmap = gdi::NewBitmap(w, h, gdi::Format::Indexed8, 1);
    if (!bitmap) return -8;
    // Palette entry 1 encodes the strip index in red: y = 480 gives red 2, which the tests look
    // for in band 2.
    bitmap->palette[1] = gdi::MakePixel(static_cast<std::uint8_t>(y / 240), 100, 50);
    return gdi::AddBitmap(std::move(bitmap));
  }
};

}  // namespace ovtest
