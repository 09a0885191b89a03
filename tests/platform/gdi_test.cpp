// SPDX-License-Identifier: MIT
// The bitmap and device-context table, StretchBlt's copy and the BMP save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>

#include "gdi/gdi.h"

namespace {

namespace fs = std::filesystem;

gdi::Handle Window(int w, int h, gdi::Pixel fill = gdi::White) {
  auto b = gdi::NewBitmap(w, h, gdi::Format::Rgb32);
  std::fill(b->row32(0), b->row32(0) + std::size_t(w) * h, fill);
  return gdi::AddBitmap(std::move(b));
}

TEST(GdiTable, SelectAndDeleteFollowTheWindowsRules) {
  const gdi::Stats before = gdi::GetStats();
  const gdi::Handle dc = gdi::CreateCompatibleDC(0);
  const gdi::Handle other = gdi::CreateCompatibleDC(dc);
  const gdi::Handle bmp = Window(4, 4);
  ASSERT_GT(dc, 0);
  ASSERT_GT(bmp, 0);

  const gdi::Handle stock = gdi::SelectObject(dc, bmp);
  EXPECT_GT(stock, 0);                          // the fresh context's own bitmap
  EXPECT_EQ(gdi::SelectObject(other, bmp), 0);  // already selected elsewhere
  EXPECT_FALSE(gdi::DeleteObject(bmp));         // still selected
  EXPECT_EQ(gdi::SelectObject(dc, stock), bmp);
  EXPECT_TRUE(gdi::DeleteObject(bmp));
  EXPECT_FALSE(gdi::DeleteObject(bmp));  // gone
  EXPECT_TRUE(gdi::DeleteObject(stock));  // the stock bitmap survives a delete
  EXPECT_EQ(gdi::SelectObject(dc, stock), stock);

  // Unknown and non-positive handles are refused without effect.
  for (gdi::Handle bad : {0, -5, 0x7FFFFFFF}) {
    EXPECT_EQ(gdi::SelectObject(dc, bad), 0);
    EXPECT_EQ(gdi::SelectObject(bad, stock), 0);
    EXPECT_FALSE(gdi::DeleteObject(bad));
    EXPECT_FALSE(gdi::DeleteDC(bad));
    EXPECT_FALSE(gdi::StretchBlt(bad, 0, 0, 1, 1, dc, 0, 0, 1, 1, gdi::SRCCOPY));
  }
  EXPECT_EQ(gdi::CreateCompatibleDC(bmp), 0);  // a bitmap is no device context

  EXPECT_TRUE(gdi::DeleteDC(dc));
  EXPECT_TRUE(gdi::DeleteDC(other));
  const gdi::Stats after = gdi::GetStats();
  EXPECT_EQ(after.windowBitmaps, before.windowBitmaps);
  EXPECT_EQ(after.dcs, before.dcs);
}

TEST(GdiTable, RefusesBitmapsPastTheLimits) {
  EXPECT_EQ(gdi::NewBitmap(0, 10, gdi::Format::Rgb32), nullptr);
  EXPECT_EQ(gdi::NewBitmap(10, -1, gdi::Format::Rgb32), nullptr);
  EXPECT_EQ(gdi::NewBitmap(65536, 65536, gdi::Format::Rgb32), nullptr);
  EXPECT_EQ(gdi::NewBitmap(gdi::MaxBitmapSide + 1, 1, gdi::Format::Indexed8), nullptr);
  EXPECT_EQ(gdi::AddBitmap(nullptr), 0);
}

TEST(GdiTable, SurfaceKeepsItsHandleAndImageAcrossResizes) {
  const gdi::Handle dc = gdi::CreateSurfaceDC(3, 2);
  auto b = gdi::DcBitmap(dc);
  b->row32(1)[2] = gdi::MakePixel(1, 2, 3);
  ASSERT_TRUE(gdi::ResizeSurface(dc, 5, 4));
  auto r = gdi::DcBitmap(dc);
  EXPECT_EQ(r->width, 5);
  EXPECT_EQ(r->at(2, 1), gdi::MakePixel(1, 2, 3));
  EXPECT_EQ(r->at(4, 3), gdi::White);
  // The picture box's bitmap belongs to its context: nothing else is selected into it.
  const gdi::Handle other = Window(2, 2);
  EXPECT_EQ(gdi::SelectObject(dc, other), 0);
  EXPECT_TRUE(gdi::DeleteObject(other));
  EXPECT_TRUE(gdi::DeleteDC(dc));
}

// A source of random colours, copied into a destination of every size from its own
// down to one pixel: each axis is averaged, so the mean colour stays within a level,
// and a uniform source stays exactly uniform.
TEST(StretchBitmap, ShrinkingKeepsTheMeanAndUniformAreasExact) {
  std::mt19937 rng(7);
  auto src = gdi::NewBitmap(97, 61, gdi::Format::Indexed8);
  for (int i = 0; i < 256; ++i)
    src->palette[i] = gdi::MakePixel(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
  for (auto& p : src->bits) p = rng() & 0xFF;
  auto mean = [](const gdi::Bitmap& b, int w, int h, int channel) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) sum += (b.at(x, y) >> (8 * channel)) & 0xFF;
    return sum / (w * h);
  };
  for (int w = 97; w >= 1; w -= 8) {
    for (int h : {61, 37, 13, 1}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      auto dst = gdi::NewBitmap(w, h, gdi::Format::Rgb32);
      gdi::StretchBitmap(*dst, 0, 0, w, h, *src, 0, 0, 97, 61);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean(*dst, w, h, c), mean(*src, 97, 61, c), 1.0);
    }
  }
  auto flat = gdi::NewBitmap(640, 480, gdi::Format::Indexed8, 9);
  flat->palette[9] = gdi::MakePixel(12, 200, 77);
  auto cell = gdi::NewBitmap(49, 37, gdi::Format::Rgb32);
  gdi::StretchBitmap(*cell, 0, 0, 49, 37, *flat, 0, 0, 640, 480);
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 49; ++x) ASSERT_EQ(cell->at(x, y), gdi::MakePixel(12, 200, 77));
}

// The copy's rules, worked out one destination pixel at a time in whole numbers: on
// each axis a destination pixel takes a source interval in 1/256 of a pixel. Shrinking,
// it is the area the pixel covers, [d * s / n, (d + 1) * s / n) rounded down, clipped to
// the source; enlarging, the one source pixel under the destination pixel's centre;
// equal sizes, the pixel at the same place. The colour is the area average, rounded
// half up. A pixel with no source under it on either axis is left alone.
class StretchModel {
 public:
  struct Interval {
    std::int64_t a = 0, b = 0;  // [a, b) in 1/256 pixel; empty when b <= a
  };

  static Interval Cover(int d, int dLen, int sPos, int sLen, int sLimit) {
    Interval i;
    if (sLen == dLen) {
      i.a = (std::int64_t{sPos} + d) * 256;
      i.b = i.a + 256;
    } else if (sLen < dLen) {
      // The centre of destination pixel d lies at (d + 1/2) * sLen / dLen source pixels.
      const std::int64_t s = sPos + (2 * std::int64_t{d} + 1) * sLen / (2 * std::int64_t{dLen});
      i.a = s * 256;
      i.b = i.a + 256;
    } else {
      i.a = std::int64_t{sPos} * 256 + std::int64_t{d} * sLen * 256 / dLen;
      i.b = std::int64_t{sPos} * 256 + (std::int64_t{d} + 1) * sLen * 256 / dLen;
    }
    i.a = std::max<std::int64_t>(i.a, 0);
    i.b = std::min<std::int64_t>(i.b, std::int64_t{sLimit} * 256);
    return i;
  }

  static gdi::Pixel Average(const gdi::Bitmap& src, Interval x, Interval y) {
    std::uint64_t sum[3] = {};
    for (std::int64_t sy = y.a / 256; sy * 256 < y.b; ++sy) {
      const std::int64_t wy = std::min(y.b, (sy + 1) * 256) - std::max(y.a, sy * 256);
      for (std::int64_t sx = x.a / 256; sx * 256 < x.b; ++sx) {
        const std::int64_t wx = std::min(x.b, (sx + 1) * 256) - std::max(x.a, sx * 256);
        const gdi::Pixel p = src.at(static_cast<int>(sx), static_cast<int>(sy));
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(wx * wy) * ((p >> (8 * c)) & 0xFF);
      }
    }
    const auto total = static_cast<std::uint64_t>((x.b - x.a) * (y.b - y.a));
    gdi::Pixel out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) out |= static_cast<gdi::Pixel>((sum[c] + total / 2) / total) << (8 * c);
    return out;
  }
};

struct Copy {
  int xd, yd, wd, hd, xs, ys, ws, hs;
};

std::ostream& operator<<(std::ostream& os, const Copy& c) {
  return os << c.ws << "x" << c.hs << "+" << c.xs << "+" << c.ys << " -> " << c.wd << "x" << c.hd
            << "+" << c.xd << "+" << c.yd;
}

// A picture as charts have them: runs of a few colours, rows that repeat the row above
// (the copy follows only the pixels that change from row to row), and now and then a
// row of noise in the full range of every channel, where rounding shows.
std::unique_ptr<gdi::Bitmap> ChartLikeSource(gdi::Format format, int width, int height,
                                             std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto src = gdi::NewBitmap(width, height, format);
  for (int i = 0; i < 256; ++i)
    src->palette[i] = gdi::MakePixel(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
  const auto put = [&](int x, int y, std::uint32_t v) {
    if (format == gdi::Format::Indexed8) src->row(y)[x] = static_cast<std::uint8_t>(v);
    else src->row32(y)[x] = gdi::MakePixel(v * 97, 255 - v * 31, v * 59);
  };
  for (int y = 0; y < height; ++y) {
    const unsigned kind = rng() % 6;
    if (y > 0 && kind < 2) {  // the row above again
      std::copy_n(src->row(y - 1), src->stride(), src->row(y));
    } else if (kind == 2) {  // noise
      for (int x = 0; x < width; ++x) put(x, y, rng() & 0xFF);
    } else {
      for (int x = 0; x < width;) {
        const int run = 1 + static_cast<int>(rng() % 40);
        const std::uint32_t v = format == gdi::Format::Indexed8 ? rng() % 6 : rng() & 0xFF;
        for (int i = x; i < std::min(x + run, width); ++i) put(i, y, v);
        x += run;
      }
    }
  }
  return src;
}

// Copies `c` from `src` into a destination of destW x destH and checks every
// destination pixel, and every pixel around it that must stay as it was, against the
// model.
void ExpectCopyMatchesModel(const gdi::Bitmap& src, const Copy& c, int destW = 300,
                            int destH = 300) {
  const gdi::Pixel untouched = gdi::MakePixel(1, 2, 3);
  auto dst = gdi::NewBitmap(destW, destH, gdi::Format::Rgb32);
  std::fill(dst->row32(0), dst->row32(0) + static_cast<std::size_t>(destW) * destH, untouched);
  gdi::StretchBitmap(*dst, c.xd, c.yd, c.wd, c.hd, src, c.xs, c.ys, c.ws, c.hs);
  int wrong = 0;
  for (int y = 0; y < destH; ++y) {
    const bool inY = y >= c.yd && y < c.yd + c.hd;
    const auto ys = StretchModel::Cover(y - c.yd, c.hd, c.ys, c.hs, src.height);
    for (int x = 0; x < destW; ++x) {
      const bool inX = x >= c.xd && x < c.xd + c.wd;
      const auto xs = StretchModel::Cover(x - c.xd, c.wd, c.xs, c.ws, src.width);
      const bool drawn = inX && inY && xs.b > xs.a && ys.b > ys.a;
      const gdi::Pixel want = drawn ? StretchModel::Average(src, xs, ys) : untouched;
      if (dst->at(x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex
                      << (dst->at(x, y) & 0xFFFFFF) << ", not " << (want & 0xFFFFFF);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Every destination pixel, and every pixel around it that must stay as it was, against
// the model: shrinking and enlarging by ratios that are not whole numbers, in each axis
// alone and in both, one axis shrunk while the other grows, offsets, and rectangles
// that hang over either bitmap's edges.
TEST(StretchBitmap, MatchesTheRulesPixelForPixel) {
  const Copy copies[] = {
      // Shrinking, into cells of every size up to the whole picture.
      {0, 0, 49, 37, 0, 0, 203, 151},
      {0, 0, 7, 5, 0, 0, 203, 151},
      {0, 0, 1, 1, 0, 0, 203, 151},
      {3, 2, 30, 23, 10, 20, 150, 100},
      {0, 0, 256, 256, 0, 0, 257, 257},  // 257 to 256: weights of 1/256 at the edges
      {0, 0, 256, 40, 1, 2, 257, 40},
      {0, 0, 40, 256, 3, 0, 40, 257},
      {0, 0, 128, 100, 0, 0, 257, 201},
      {0, 0, 97, 61, 5, 5, 193, 122},
      {0, 0, 9, 7, 0, 0, 260, 250},      // cells wider than 31 pixels
      // Enlarging: centre and edge of a pixel fall in different source pixels.
      {0, 0, 3, 3, 5, 6, 2, 2},
      {0, 0, 5, 5, 10, 10, 3, 3},
      {0, 0, 7, 7, 20, 20, 4, 4},
      {2, 1, 120, 90, 7, 3, 80, 60},     // 2 to 3
      {0, 0, 100, 35, 0, 0, 60, 21},     // 3 to 5
      {0, 0, 70, 49, 11, 13, 40, 28},    // 4 to 7
      {0, 0, 75, 40, 0, 0, 45, 40},      // 3 to 5 across only
      {0, 0, 40, 70, 0, 0, 40, 40},      // 4 to 7 down only
      {0, 0, 50, 30, 0, 0, 30, 70},      // across grows 3 to 5, down shrinks 7 to 3
      {0, 0, 30, 50, 0, 0, 70, 30},
      // Equal sizes copy.
      {2, 3, 40, 30, 5, 6, 40, 30},
      // Over the edges: of the destination, of the source, on both sides.
      {-5, -4, 40, 30, 0, 0, 203, 151},
      {0, 0, 60, 40, 0, 0, 300, 200},    // the source rectangle runs past the bitmap
      {0, 0, 20, 20, -10, -10, 100, 100},
      {-3, -2, 50, 40, 0, 0, 30, 24},
      {0, 0, 35, 35, 250, 240, 21, 21},
      {0, 0, 30, 30, -5, -5, 18, 18},
      {0, 0, 20, 20, -5, 3, 20, 20},
      {250, 250, 80, 80, 0, 0, 120, 120},
  };
  for (gdi::Format format : {gdi::Format::Indexed8, gdi::Format::Rgb32}) {
    const auto src = ChartLikeSource(format, 263, 259, 11);
    for (const Copy& c : copies) {
      SCOPED_TRACE(::testing::Message()
                   << (format == gdi::Format::Indexed8 ? "Indexed8 " : "Rgb32 ") << c);
      ExpectCopyMatchesModel(*src, c);
    }
  }
}

// A shrink of a large source (a chart's strip, a BSB window) is shared between two
// threads, each taking half of the destination's columns: the same pixels, the seam
// between the halves included.
TEST(StretchBitmap, ALargeShrinkMatchesTheRulesAcrossItsSeam) {
  const Copy copies[] = {
      {0, 0, 640, 9, 0, 0, 17920, 240},   // a strip 28 times wider than its band
      {3, 5, 97, 31, 0, 0, 2600, 900},    // odd sizes; 260 / 97 is not whole
      {0, 0, 107, 80, 0, 0, 2560, 1920},  // a BSB window into its cell
  };
  for (gdi::Format format : {gdi::Format::Indexed8, gdi::Format::Rgb32}) {
    const auto src = ChartLikeSource(format, 17920, 1920, 5);
    for (const Copy& c : copies) {
      SCOPED_TRACE(::testing::Message()
                   << (format == gdi::Format::Indexed8 ? "Indexed8 " : "Rgb32 ") << c);
      ExpectCopyMatchesModel(*src, c, 700, 200);
    }
  }
}

TEST(StretchBitmap, AThinLineLeavesATraceWhenShrunk) {
  // A one-pixel black line across a white 640 x 480 window, shrunk 13 times.
  auto src = gdi::NewBitmap(640, 480, gdi::Format::Rgb32);
  for (int x = 0; x < 640; ++x) src->row32(200)[x] = gdi::MakePixel(0, 0, 0);
  auto dst = gdi::NewBitmap(49, 37, gdi::Format::Rgb32);
  gdi::StretchBitmap(*dst, 0, 0, 49, 37, *src, 0, 0, 640, 480);
  const int row = 200 * 37 / 480;
  EXPECT_LT(gdi::Red(dst->at(20, row)), 250);
  EXPECT_GT(gdi::Red(dst->at(20, row)), 200);
  EXPECT_EQ(dst->at(20, row + 3), gdi::White);
}

TEST(StretchBitmap, EnlargingRepeatsAndEqualSizesCopy) {
  auto src = gdi::NewBitmap(2, 2, gdi::Format::Rgb32);
  const gdi::Pixel px[4] = {gdi::MakePixel(1, 0, 0), gdi::MakePixel(2, 0, 0),
                            gdi::MakePixel(3, 0, 0), gdi::MakePixel(4, 0, 0)};
  std::copy(px, px + 4, src->row32(0));
  auto big = gdi::NewBitmap(6, 4, gdi::Format::Rgb32);
  gdi::StretchBitmap(*big, 0, 0, 6, 4, *src, 0, 0, 2, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(big->at(x, y), px[(y / 2) * 2 + x / 3]);

  auto same = gdi::NewBitmap(5, 5, gdi::Format::Rgb32);
  gdi::StretchBitmap(*same, 1, 2, 2, 2, *src, 0, 0, 2, 2);
  EXPECT_EQ(same->at(1, 2), px[0]);
  EXPECT_EQ(same->at(2, 3), px[3]);
  EXPECT_EQ(same->at(0, 0), gdi::White);
}

TEST(StretchBitmap, ClipsToBothBitmaps) {
  auto src = gdi::NewBitmap(4, 4, gdi::Format::Rgb32);
  std::fill(src->row32(0), src->row32(0) + 16, gdi::MakePixel(9, 9, 9));
  auto dst = gdi::NewBitmap(4, 4, gdi::Format::Rgb32);
  // The destination rectangle hangs over every edge; the source asks for 8 x 8 of a
  // 4 x 4 bitmap: only the part with source under it is drawn.
  gdi::StretchBitmap(*dst, -2, -2, 8, 8, *src, 0, 0, 8, 8);
  EXPECT_EQ(dst->at(0, 0), gdi::MakePixel(9, 9, 9));
  EXPECT_EQ(dst->at(1, 1), gdi::MakePixel(9, 9, 9));
  EXPECT_EQ(dst->at(2, 2), gdi::White);
  // Wholly outside either bitmap: nothing happens, nothing breaks.
  gdi::StretchBitmap(*dst, 100, 100, 5, 5, *src, 0, 0, 4, 4);
  gdi::StretchBitmap(*dst, 0, 0, 4, 4, *src, 50, 50, 4, 4);
  EXPECT_EQ(dst->at(3, 3), gdi::White);
}

class BmpSave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "gditest-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(BmpSave, WritesA24BitBottomUpFileWithPaddedRows) {
  auto b = gdi::NewBitmap(3, 2, gdi::Format::Rgb32);
  b->row32(0)[0] = gdi::MakePixel(10, 20, 30);  // top left
  b->row32(1)[2] = gdi::MakePixel(40, 50, 60);  // bottom right
  ASSERT_TRUE(gdi::SaveBmp(*b, (dir / "a.bmp").string(), nullptr));
  std::ifstream in(dir / "a.bmp", std::ios::binary);
  std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(f.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(f[18], 3);
  EXPECT_EQ(f[22], 2);
  // First stored row is the bottom one: its third pixel, as B, G, R.
  EXPECT_EQ(std::vector<unsigned char>(f.begin() + 54 + 6, f.begin() + 54 + 9),
            (std::vector<unsigned char>{60, 50, 40}));
  EXPECT_EQ(std::vector<unsigned char>(f.begin() + 66, f.begin() + 69),
            (std::vector<unsigned char>{30, 20, 10}));
}

using FileBytes = std::vector<unsigned char>;

FileBytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return FileBytes((std::istreambuf_iterator<char>(in)), {});
}

// Everything a FIFO receives until its writer closes it, read on another thread. The
// read end is open before the save starts, so the writer never waits for a reader; a
// save that never writes to the FIFO leaves the read empty after a timeout.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    received_ = std::async(std::launch::async, [fd = fd_] {
      FileBytes bytes;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;  // no writer has come yet
        unsigned char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;  // the writer has closed its end
        if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      }
      return bytes;
    });
  }
  ~FifoReader() {
    if (received_.valid()) received_.wait();
    if (fd_ >= 0) ::close(fd_);
  }
  FileBytes Received() { return received_.get(); }

 private:
  int fd_;
  std::future<FileBytes> received_;
};

// A character device to write into: a null device made in `dir` when we may make one
// (as root), so that a save that replaced device nodes could not harm the system's own;
// /dev/null otherwise, which without privilege no save can replace.
fs::path CharDevice(const fs::path& dir) {
  const fs::path made = dir / "null.bmp";
  if (::mknod(made.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const int fd = ::open(made.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return made;
    }
    fs::remove(made);  // a file system that refuses devices
  }
  return "/dev/null";
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t LinkModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Saving puts the picture at the path and leaves the path what it was: each case makes
// something at a path in a fresh directory, saves there, and checks what the path is
// afterwards. Whatever happens, no temporary file is left beside the target.
TEST_F(BmpSave, ThePathKeepsWhatItIs) {
  auto picture = gdi::NewBitmap(300, 200, gdi::Format::Rgb32);  // more than a pipe holds
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) picture->row32(y)[x] = gdi::MakePixel(x, y, x ^ y);
  ASSERT_TRUE(gdi::SaveBmp(*picture, (dir / "reference.bmp").string(), nullptr));
  const FileBytes want = ReadAll(dir / "reference.bmp");
  ASSERT_EQ(want.size(), 54u + 200 * 900);
  const FileBytes old = {'o', 'l', 'd'};

  struct Case {
    const char* name;
    mode_t umask = 022;
    // Makes what the case needs in `d`; returns the path to save to.
    std::function<fs::path(const fs::path& d)> prepare;
    bool saved = true;
    std::function<void(const fs::path& d, const fs::path& target)> check;
  };
  std::unique_ptr<FifoReader> fifoReader;
  auto writeOld = [&](const fs::path& p, mode_t mode) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 3);
    fs::permissions(p, static_cast<fs::perms>(mode));
  };
  const Case cases[] = {
      {"new file, umask 022", 022, [](const fs::path& d) { return d / "new.bmp"; }, true,
       [&](const fs::path&, const fs::path& t) {
         EXPECT_EQ(ModeOf(t), S_IFREG | 0644);
         EXPECT_EQ(ReadAll(t), want);
       }},
      {"new file, umask 077", 077, [](const fs::path& d) { return d / "new.bmp"; }, true,
       [&](const fs::path&, const fs::path& t) { EXPECT_EQ(ModeOf(t), S_IFREG | 0600); }},
      {"new file, umask 002", 002, [](const fs::path& d) { return d / "new.bmp"; }, true,
       [&](const fs::path&, const fs::path& t) { EXPECT_EQ(ModeOf(t), S_IFREG | 0664); }},
      {"existing file 0600", 022,
       [&](const fs::path& d) {
         writeOld(d / "old.bmp", 0600);
         return d / "old.bmp";
       },
       true,
       [&](const fs::path&, const fs::path& t) {
         EXPECT_EQ(ModeOf(t), S_IFREG | 0600);
         EXPECT_EQ(ReadAll(t), want);
       }},
      {"existing file 0640", 022,
       [&](const fs::path& d) {
         writeOld(d / "old.bmp", 0640);
         return d / "old.bmp";
       },
       true, [&](const fs::path&, const fs::path& t) { EXPECT_EQ(ModeOf(t), S_IFREG | 0640); }},
      {"existing file 0666 under umask 022", 022,
       [&](const fs::path& d) {
         writeOld(d / "old.bmp", 0666);
         return d / "old.bmp";
       },
       true, [&](const fs::path&, const fs::path& t) { EXPECT_EQ(ModeOf(t), S_IFREG | 0666); }},
      {"symbolic link to a file", 022,
       [&](const fs::path& d) {
         fs::create_directory(d / "charts");
         writeOld(d / "charts/real.bmp", 0640);
         fs::create_symlink("charts/real.bmp", d / "link.bmp");
         return d / "link.bmp";
       },
       true,
       [&](const fs::path& d, const fs::path& t) {
         EXPECT_TRUE(fs::is_symlink(t));
         std::error_code ec;
         EXPECT_EQ(fs::read_symlink(t, ec), "charts/real.bmp");
         EXPECT_EQ(ReadAll(d / "charts/real.bmp"), want);
         EXPECT_EQ(ModeOf(d / "charts/real.bmp"), S_IFREG | 0640);
       }},
      {"chain of links", 022,
       [&](const fs::path& d) {
         fs::create_directory(d / "a");
         writeOld(d / "a/real.bmp", 0600);
         fs::create_symlink("real.bmp", d / "a/second.bmp");  // relative to a/
         fs::create_symlink(d / "a/second.bmp", d / "first.bmp");
         return d / "first.bmp";
       },
       true,
       [&](const fs::path& d, const fs::path& t) {
         EXPECT_TRUE(fs::is_symlink(t));
         EXPECT_TRUE(fs::is_symlink(d / "a/second.bmp"));
         EXPECT_EQ(ReadAll(d / "a/real.bmp"), want);
         EXPECT_EQ(ModeOf(d / "a/real.bmp"), S_IFREG | 0600);
       }},
      {"dangling link", 022,
       [&](const fs::path& d) {
         fs::create_directory(d / "out");
         fs::create_symlink("out/made.bmp", d / "link.bmp");
         return d / "link.bmp";
       },
       true,
       [&](const fs::path& d, const fs::path& t) {
         EXPECT_TRUE(fs::is_symlink(t));
         EXPECT_EQ(ReadAll(d / "out/made.bmp"), want);
         EXPECT_EQ(ModeOf(d / "out/made.bmp"), S_IFREG | 0644);
       }},
      {"FIFO", 022,
       [&](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "pipe.bmp").c_str(), 0600), 0);
         fifoReader = std::make_unique<FifoReader>(d / "pipe.bmp");
         return d / "pipe.bmp";
       },
       true,
       [&](const fs::path&, const fs::path& t) {
         EXPECT_TRUE(S_ISFIFO(LinkModeOf(t)));
         EXPECT_EQ(fifoReader->Received(), want);
       }},
      {"character device", 022, [&](const fs::path& d) { return CharDevice(d); }, true,
       [&](const fs::path&, const fs::path& t) { EXPECT_TRUE(S_ISCHR(LinkModeOf(t))); }},
      {"directory", 022,
       [&](const fs::path& d) {
         fs::create_directory(d / "taken.bmp");
         return d / "taken.bmp";
       },
       false,
       [&](const fs::path&, const fs::path& t) {
         EXPECT_TRUE(fs::is_directory(t));
         EXPECT_TRUE(fs::is_empty(t));
       }},
      {"missing directory", 022, [](const fs::path& d) { return d / "no/such/dir.bmp"; }, false,
       [&](const fs::path& d, const fs::path&) { EXPECT_FALSE(fs::exists(d / "no")); }},
      {"link into a missing directory", 022,
       [&](const fs::path& d) {
         fs::create_symlink("no/such.bmp", d / "link.bmp");
         return d / "link.bmp";
       },
       false,
       [&](const fs::path& d, const fs::path& t) {
         EXPECT_TRUE(fs::is_symlink(t));
         EXPECT_FALSE(fs::exists(d / "no"));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = dir / std::to_string(n++);
    fs::create_directory(d);
    const mode_t saved = ::umask(c.umask);
    const fs::path target = c.prepare(d);
    std::string error;
    const bool ok = gdi::SaveBmp(*picture, target.string(), &error);
    ::umask(saved);
    EXPECT_EQ(ok, c.saved) << error;
    EXPECT_EQ(error.empty(), c.saved) << error;
    c.check(d, target);
    for (const auto& entry : fs::recursive_directory_iterator(d))
      EXPECT_EQ(entry.path().filename().string().find(".bmp."), std::string::npos)
          << "left behind: " << entry.path();
    fifoReader.reset();
  }
}

}  // namespace
