// SPDX-License-Identifier: MIT
// What the viewer works out without widgets: which reader a file goes to, the pointer
// readout and the DRG Info lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dispatch.h"
#include "drg_panel.h"
#include "readout.h"

namespace {

using zarn::dispatch::Route;

TEST(FormatKey, ChoosesTheReaderFromTheFileName) {
  struct Case {
    const char* file;
    const char* key;
    Route route;
    const char* exportName;  // null for no export
  };
  const Case cases[] = {
      {"chart.A01", "pcx", Route::Reader, "ReadPCX"},
      {"data.t42", "pcx", Route::Reader, "ReadPCX"},
      {"chart.A99", "a99", Route::NoReader, nullptr},
      {"/x/PHOTO.GIF", "gif", Route::PlatformLoader, nullptr},
      {"pic.gem", "gem", Route::Reader, "ReadIMG"},
      {"pic.IMG", "img", Route::Reader, "ReadIMG"},
      {"12205_7.KAP", "kap", Route::Reader, "ReadKAP"},
      {"ab", "ab", Route::NoReader, nullptr},
      {"a1", "pcx", Route::Reader, "ReadPCX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string key = zarn::dispatch::FormatKey(c.file);
    EXPECT_EQ(key, c.key);
    const auto& entry = zarn::dispatch::Find(key);
    EXPECT_EQ(entry.route, c.route);
    if (c.exportName) {
      ASSERT_NE(entry.exportName, nullptr);
      EXPECT_STREQ(entry.exportName, c.exportName);
    }
  }
}

// The readout turns twips into pixels at 15 twips a pixel, adds the bar values and prints the row
// before the column. The first case traces it: 300 / 15 + 0 = 20 for the row, and 150 / 15 + 640 =
// 650 for the column.
TEST(Readout, RowThenColumnInSinglePrecisionGeneralForm) {
  struct Case {
    double twipsX, twipsY;
    int h, v;
    const char* point;
    const char* text;
  };
  // The sums are rounded as floats to about seven significant digits. So 100 / 15 + 32767 =
  // 32773.666… prints as "32773.67", and a row of 12345678 switches to exponent form. The point
  // argument only changes the decimal separator.
  const Case cases[] = {
      {150, 300, 640, 0, ".", "20 , 650"},
      {100, 0, 0, 0, ".", "0 , 6.666667"},
      {100, 0, 0, 0, ",", "0 , 6,666667"},
      {570, 570, 32767, 32767, ".", "32805 , 32805"},
      {0, 12345678.0 * 15, 0, 0, ".", "1.234568E+07 , 0"},
      {-15, 0, 0, 0, ".", "0 , -1"},
      // 1.0000005 is 1.000001 in double precision but 1.0000004768 as a float.
      {0, 15.0000075, 0, 0, ".", "1 , 0"},
      {0, 100, 0, 32767, ".", "32773.67 , 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(viewer::ReadoutText(c.twipsX, c.twipsY, c.h, c.v, c.point), c.text);
  }
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 (0.30000000000000004) prints "0.3". 1e15
// needs a sixteenth digit and so goes to exponent form. 0.00001 is exponent form while 0.0001 is
// not, and negative zero prints without its sign.
TEST(GeneralText, FifteenDigitsForTheDrgValues) {
  EXPECT_EQ(viewer::GeneralText(0.1 + 0.2, 15, "."), "0.3");
  EXPECT_EQ(viewer::GeneralText(-2.0 / 3, 15, "."), "-0.666666666666667");
  EXPECT_EQ(viewer::GeneralText(123456789012345.0, 15, "."), "123456789012345");
  EXPECT_EQ(viewer::GeneralText(1e15, 15, "."), "1E+15");
  EXPECT_EQ(viewer::GeneralText(0.00001, 15, ","), "1E-05");
  EXPECT_EQ(viewer::GeneralText(0.0001, 15, ","), "0,0001");
  EXPECT_EQ(viewer::GeneralText(-0.0, 15, "."), "0");
}

// Builds the fields the panel tests read. The blank-padded Desc, the all-blank Date and RevNo "1 "
// check that blanks are kept, and Datum checks the cut at the first NUL. Status is not set here,
// and the georeferenced test expects it to read 0.
drg::DrgInfo Geo() {
  drg::DrgInfo info;
  info.Width = 1439;
  info.Height = 2077;
  info.Zone = 17;
  info.LatA = 38.5;
  info.LonA = -75.125;
  info.LatFac = 0.0001;
  const char16_t desc[] = u"o39075g2.tif        ";
  std::memcpy(info.Desc, desc, sizeof info.Desc);
  const char16_t datum[] = u"NAD27";
  std::memcpy(info.Datum, datum, sizeof datum);  // the rest stays NUL
  for (auto& c : info.Date) c = u' ';
  info.RevNo[0] = u'1';
  info.RevNo[1] = u' ';
  return info;
}

// A Status of -1 cuts the panel to its first six lines, Desc through Height. Lines[4] (Width) is
// not checked.
TEST(DrgPanel, AFileWithoutGeoreferencingStopsAtHeight) {
  drg::DrgInfo info = Geo();
  info.Status = -1;
  const auto lines = viewer::DrgPanelLines(info, ".");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Desc\t\t\to39075g2.tif        ");  // blanks kept
  EXPECT_EQ(lines[1], "Date\t\t\t          ");
  EXPECT_EQ(lines[2], "Rev#\t\t\t1 ");
  EXPECT_EQ(lines[3], "Status\t\t\t-1");
  EXPECT_EQ(lines[5], "Height\t\t\t2077");
}

// The label is compared up to the first tab, so only the order and count of the twenty fields are
// pinned here. The values are checked on the lines that follow.
TEST(DrgPanel, AGeoreferencedFileShowsEveryFieldInOrder) {
  const drg::DrgInfo info = Geo();
  const auto lines = viewer::DrgPanelLines(info, ".");
  ASSERT_EQ(lines.size(), 20u);
  const char* labels[] = {"Desc", "Date", "Rev#", "Status", "Width", "Height", "LatFac",
                          "LonFac", "YA", "XA", "LatA", "LonA", "YB", "XB", "LatB", "LonB",
                          "North", "East", "Zone", "Datum"};
  for (std::size_t i = 0; i < 20; ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), labels[i]) << i;
  EXPECT_EQ(lines[3], "Status\t\t\t0");
  EXPECT_EQ(lines[6], "LatFac\t\t\t0.0001");
  EXPECT_EQ(lines[10], "LatA\t\t\t38.5");
  EXPECT_EQ(lines[11], "LonA\t\t\t-75.125");
  EXPECT_EQ(lines[18], "Zone\t\t\t17");
  EXPECT_EQ(lines[19], "Datum\t\t\tNAD27");  // up to the first NUL

  // The comma separator changes only values with a fraction: LatA becomes "38,5" while the integer
  // Zone is unchanged.
  const auto comma = viewer::DrgPanelLines(info, ",");
  EXPECT_EQ(comma[10], "LatA\t\t\t38,5");
  EXPECT_EQ(comma[18], "Zone\t\t\t17");
}

}  // namespace
