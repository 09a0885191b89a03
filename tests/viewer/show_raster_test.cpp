// SPDX-License-Identifier: MIT
// ShowRasterWindow through the real reader libraries and the platform's loader, on a
// display the size of the viewer's (581 x 381, smaller than the 640 x 480 window).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "dispatch.h"
#include "loaders.h"
#include "show_raster.h"
#include "temp_dir.h"
#include "zarn.h"

namespace {

namespace fs = std::filesystem;
const std::string kSamples = OV_SAMPLES_DIR;
constexpr int kW = 581, kH = 381;

std::string Sample(const std::string& relative) {
  const std::string path = kSamples + "/" + relative;
  return fs::exists(path) ? path : std::string();
}

// The bitmap behind a reader's result, freed with it.
std::shared_ptr<gdi::Bitmap> Take(std::int32_t handle) {
  if (handle <= 0) return nullptr;
  auto bitmap = gdi::GetBitmap(handle);
  gdi::DeleteObject(handle);
  return bitmap;
}

class ShowRaster : public ::testing::Test {
 protected:
  ShowRaster() {
    display.SetPicture(forms::PalettePicture());
    display.Cls();
  }

  bool Show(const std::string& file, int x, int y) {
    return viewer::ShowRasterWindow(target, file, x, y, 640, 480);
  }

  // The display shows `picture` from its top-left corner, cut at the display's edges,
  // and white where the picture ends.
  void ExpectShows(const gdi::Bitmap& picture) {
    const auto shown = display.Image();
    ASSERT_EQ(shown->width, kW);
    ASSERT_EQ(shown->height, kH);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const gdi::Pixel want =
            x < picture.width && y < picture.height ? picture.at(x, y) : gdi::White;
        if (shown->at(x, y) != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown->at(x, y)
                        << " instead of " << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  bool Blank() const {
    const auto shown = display.Image();
    for (int y = 0; y < shown->height; ++y)
      for (int x = 0; x < shown->width; ++x)
        if (shown->at(x, y) != gdi::White) return false;
    return true;
  }

  forms::PersistentImage display{kW, kH};
  std::vector<std::string> errors;
  viewer::ShowTarget target{display, forms::PalettePicture(), &viewer::LoadPlatformPicture,
                            [this](const std::string& text) { errors.push_back(text); }};
};

TEST_F(ShowRaster, APcxShowsTheTopLeftOfTheWholePicture) {
  // Wider than the display and lower than it; a chart tile larger than it both ways.
  for (const char* name : {"pcx/CGA_BW.PCX", "generated/tiles/12205_07/12205_07.A01"}) {
    SCOPED_TRACE(name);
    const std::string file = Sample(name);
    if (file.empty()) GTEST_SKIP() << "no sample " << name;
    const auto whole = Take(ReadPCX(file.c_str(), 0, 0, 0, 0, 0, 0, 1));
    ASSERT_TRUE(whole);
    const int before = gdi::GetStats().windowBitmaps;
    // The origin does not move a picture that is read whole.
    EXPECT_TRUE(Show(file, 640, 480));
    ExpectShows(*whole);
    EXPECT_EQ(gdi::GetStats().windowBitmaps, before);  // the reader's bitmap is freed
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(ShowRaster, AKapChartShowsTheScrolledWindow) {
  // 12205_7 is 2979 x 609, 11370_2 is 6473 x 2861: windows inside them, one reaching
  // past a chart's lower edge, and the origin.
  struct Case {
    const char* name;
    int x, y;
  };
  for (const Case& c : {Case{"bsb/11370_2.KAP", 1280, 960}, Case{"bsb/12205_7.KAP", 1280, 480},
                        Case{"bsb/12205_7.KAP", 0, 0}}) {
    SCOPED_TRACE(c.name);
    const std::string file = Sample(c.name);
    if (file.empty()) GTEST_SKIP() << "no sample " << c.name;
    const auto window = Take(ReadKAP(file.c_str(), 0, 0, c.x, c.y, 640, 480, 0));
    ASSERT_TRUE(window);
    EXPECT_TRUE(Show(file, c.x, c.y));
    EXPECT_FALSE(Blank());
    ExpectShows(*window);
  }
}

TEST_F(ShowRaster, AGeoTiffShowsTheScrolledWindow) {
  const std::string file = Sample("drg/o39075g2.tif");
  if (file.empty()) GTEST_SKIP() << "no GeoTIFF sample";
  // The last window reaches past the image's right and lower edges.
  for (auto [x, y] : {std::pair{640, 960}, std::pair{1280, 1920}}) {
    SCOPED_TRACE(x);
    const auto window = Take(ReadTIF(file.c_str(), 0, 0, 0, 0, x, y, 640, 480, 1));
    ASSERT_TRUE(window);
    EXPECT_TRUE(Show(file, x, y));
    ExpectShows(*window);
  }
}

TEST_F(ShowRaster, APlatformPictureIsDrawnWholeFromTheCornerWhateverTheOrigin) {
  // A picture wider than the display: cut at its right edge, white below it.
  auto picture = gdi::NewBitmap(700, 200, gdi::Format::Rgb32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 700; ++x) picture->row32(y)[x] = gdi::MakePixel(x % 256, y, 7);
  std::shared_ptr<gdi::Bitmap> shared(std::move(picture));
  std::vector<std::string> keys;
  target.loadPicture = [&](const std::string&, std::string_view key) {
    keys.emplace_back(key);
    return viewer::LoadedPicture{shared, ""};
  };
  EXPECT_TRUE(Show("/some/PHOTO.Jpg", 1280, 960));
  EXPECT_EQ(keys, std::vector<std::string>{"jpg"});
  ExpectShows(*shared);
}

TEST_F(ShowRaster, AGifThroughThePlatformLoader) {
  const std::string file = Sample("legacy/gif/pillow_hopper.gif");
  if (file.empty()) GTEST_SKIP() << "no GIF sample";
  const auto loaded = viewer::LoadPlatformPicture(file, "gif");
  ASSERT_TRUE(loaded.bitmap) << loaded.error;
  EXPECT_TRUE(Show(file, 0, 0));
  ExpectShows(*loaded.bitmap);
}

TEST_F(ShowRaster, WhatCannotBeReadLeavesTheDisplayBlankAndIsToldOnce) {
  const std::string sample = Sample("generated/tiles/12205_07/12205_07.A01");
  if (sample.empty()) GTEST_SKIP() << "no tile sample";
  TempDir dir;
  const std::string notPcx = dir.Write("notes.pcx", "this is no picture at all\n");
  const std::string notGif = dir.Write("broken.gif", "GIF89a");
  const std::string emptyKap = dir.Write("empty.kap", "");
  const std::string noReader = dir.Write("chart.A99", "data");
  const std::string missing = dir / "missing.kap";
  // Damaged files of the other kinds: cut short, or words where a picture should be.
  const std::string cutTif = dir.Write("cut.tif", std::string("II*\0\x08\0\0\0\x10\0", 10));
  const std::string notJpeg = dir.Write("photo.jpg", "\xFF\xD8\xFF\xE0 no more");
  const std::string notWmf = dir.Write("drawing.wmf", "not a metafile");
  const std::string notEmf = dir.Write("drawing.emf", std::string(40, '\0'));
  for (const std::string& file :
       {notPcx, notGif, emptyKap, noReader, missing, cutTif, notJpeg, notWmf, notEmf}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(Show(sample, 0, 0));
    ASSERT_FALSE(Blank());
    errors.clear();
    const int before = gdi::GetStats().windowBitmaps;
    EXPECT_FALSE(Show(file, 0, 0));
    EXPECT_TRUE(Blank());
    EXPECT_EQ(gdi::GetStats().windowBitmaps, before);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(file), std::string::npos) << errors[0];
  }
  // The reader's reason is given.
  Show(missing, 0, 0);
  EXPECT_NE(errors.back().find(ZarnStrError(ZR_EOPEN)), std::string::npos) << errors.back();
  Show(noReader, 0, 0);
  EXPECT_NE(errors.back().find("no reader"), std::string::npos) << errors.back();

  // Without anyone to tell, the failure passes silently.
  target.showError = nullptr;
  EXPECT_FALSE(Show(missing, 0, 0));
  EXPECT_TRUE(Blank());
}

// Every sample of the kinds the viewer reads today shows exactly what its reader or
// the platform's loader delivers (the readers and loaders are checked against GDAL and
// ImageMagick in their own tests), at the origin and, for the windowed kinds, scrolled
// one window across and down; a sample its reader refuses leaves the blank display
// and is told once.
TEST_F(ShowRaster, EverySampleShowsWhatItsReaderDelivers) {
  if (!fs::exists(kSamples)) GTEST_SKIP() << "no samples at " << kSamples;
  int shown = 0;
  for (const char* folder : {"pcx", "bsb", "drg", "generated/drg", "generated/tiles/12205_07",
                             "legacy/gif", "legacy/jpeg", "legacy/wmf", "legacy/emf"}) {
    if (!fs::exists(kSamples + "/" + folder)) continue;
    for (const auto& item : fs::directory_iterator(kSamples + "/" + folder)) {
      const std::string file = item.path().string();
      const std::string key = zarn::dispatch::FormatKey(file);
      const zarn::dispatch::Entry& entry = zarn::dispatch::Find(key);
      if (entry.route == zarn::dispatch::Route::NoReader) continue;  // .tfw, .BSB, ...
      for (auto [x, y] : {std::pair{0, 0}, std::pair{640, 480}}) {
        if ((x || y) && !entry.windowed()) continue;
        SCOPED_TRACE(file + " at " + std::to_string(x) + "," + std::to_string(y));
        std::shared_ptr<const gdi::Bitmap> expected;
        if (entry.route == zarn::dispatch::Route::PlatformLoader) {
          expected = viewer::LoadPlatformPicture(file, key).bitmap;
        } else {
          expected = Take(zarn::dispatch::Read(entry, file, 0, 0, x, y, 640, 480).result);
        }
        errors.clear();
        const bool ok = Show(file, x, y);
        EXPECT_EQ(ok, expected != nullptr);
        if (expected) {
          ExpectShows(*expected);
          EXPECT_TRUE(errors.empty());
          ++shown;
        } else {
          EXPECT_TRUE(Blank());
          EXPECT_EQ(errors.size(), 1u);
        }
      }
    }
  }
  EXPECT_GT(shown, 20);
}

// A reader whose library or export cannot be found is told, naming the library; the
// call is not made.
TEST(Dispatch, AMissingReaderLibraryIsToldNotCalled) {
  const zarn::dispatch::Entry entry{"xyz", zarn::dispatch::Route::Reader, "libzarn_absent.so",
                                    "ReadXYZ", zarn::dispatch::Shape::Picture5};
  const zarn::dispatch::Call call = zarn::dispatch::Read(entry, "/tmp/a.xyz", 0, 0, 0, 0, 640, 480);
  EXPECT_EQ(call.result, ZR_ENOREADER);
  EXPECT_NE(call.problem.find("libzarn_absent.so"), std::string::npos) << call.problem;
  // An export the library lacks, likewise.
  const zarn::dispatch::Entry noExport{"xyz", zarn::dispatch::Route::Reader, "libzarn321.so",
                                       "ReadNothing", zarn::dispatch::Shape::Picture5};
  EXPECT_NE(zarn::dispatch::Read(noExport, "/tmp/a.xyz", 0, 0, 0, 0, 640, 480).problem.find("ReadNothing"),
            std::string::npos);
}

}  // namespace
