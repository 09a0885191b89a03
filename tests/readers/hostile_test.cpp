// SPDX-License-Identifier: MIT
// ReadPCX on damaged and hostile files, its arguments, and the table of codes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <set>

#include "support.h"
#include "zarn.h"

// The largest single allocation since the last reset, to show that a header promising
// a huge picture is refused before the picture is allocated. Replacing the global
// operator new here covers the libraries too: the program's definition wins.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}

void* operator new(std::size_t size) {
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// GCC cannot see that these pair with the operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace zarn_test {
namespace {

class HostileTest : public NoLeakTest {
 protected:
  TempDir dir_;
};

void Put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A sound 8-bit 16 x 8 picture to damage, and the same in 24 bits.
Bytes Sound8() {
  PcxParams s;
  s.width = 16;
  s.height = 8;
  s.trailerPalette.assign(768, 0x40);
  return WritePcx(s, PatternPixels(16, 8, 256, 3));
}
Bytes Sound24Stored() {
  PcxParams s;
  s.width = 16;
  s.height = 8;
  s.planes = 3;
  s.encoding = 0;
  return WritePcx(s, PatternPixels(16, 8, 1u << 24, 3));
}

// Header of a picture with no data at all.
Bytes Header(unsigned bits, unsigned planes, unsigned xMax, unsigned yMax, unsigned bpl) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = static_cast<std::uint8_t>(bits);
  Put16(b, 8, xMax);
  Put16(b, 10, yMax);
  b[65] = static_cast<std::uint8_t>(planes);
  Put16(b, 66, bpl);
  return b;
}

Bytes With(Bytes b, const std::function<void(Bytes&)>& change) {
  change(b);
  return b;
}

Bytes WithData(Bytes header, const Bytes& data, bool palette) {
  header.insert(header.end(), data.begin(), data.end());
  if (palette) {
    header.push_back(0x0C);
    header.insert(header.end(), 768, 0x10);
  }
  return header;
}

struct HostileCase {
  const char* name;
  Bytes file;
  std::int32_t code;
};

std::vector<HostileCase> HostileCases() {
  const Bytes sound = Sound8();
  const std::size_t end = sound.size() - 769;  // where the runs end
  return {
      {"empty file", {}, ZR_ETRUNCATED},
      {"only the first byte", {0x0A}, ZR_ETRUNCATED},
      {"not a PCX file", With(sound, [](Bytes& b) { b[0] = 'B'; }), ZR_EFORMAT},
      {"header cut short", Bytes(sound.begin(), sound.begin() + 127), ZR_ETRUNCATED},
      {"version 6", With(sound, [](Bytes& b) { b[1] = 6; }), ZR_EFORMAT},
      {"encoding 2", With(sound, [](Bytes& b) { b[2] = 2; }), ZR_EUNSUPPORTED},
      {"xmax before xmin", With(sound, [](Bytes& b) { Put16(b, 4, 20); }), ZR_ECORRUPT},
      {"ymax before ymin", With(sound, [](Bytes& b) { Put16(b, 6, 9); }), ZR_ECORRUPT},
      {"xmin -1 as a signed field", With(sound, [](Bytes& b) { Put16(b, 4, 0xFFFF); }),
       ZR_ECORRUPT},
      {"no planes", With(sound, [](Bytes& b) { b[65] = 0; }), ZR_ECORRUPT},
      {"3 bits a pixel", With(sound, [](Bytes& b) { b[3] = 3; }), ZR_ECORRUPT},
      {"0 bits a pixel", With(sound, [](Bytes& b) { b[3] = 0; }), ZR_ECORRUPT},
      {"8 bits x 2 planes", With(sound, [](Bytes& b) { b[65] = 2; }), ZR_EUNSUPPORTED},
      {"2 bits x 2 planes", With(sound, [](Bytes& b) { b[3] = 2; b[65] = 2; }),
       ZR_EUNSUPPORTED},
      {"1 bit x 5 planes", With(sound, [](Bytes& b) { b[3] = 1; b[65] = 5; }), ZR_EUNSUPPORTED},
      {"bytes per line one short", With(sound, [](Bytes& b) { Put16(b, 66, 15); }),
       ZR_ECORRUPT},
      {"bytes per line 0", With(sound, [](Bytes& b) { Put16(b, 66, 0); }), ZR_ECORRUPT},
      {"65535 x 65535 pixels", WithData(Header(8, 1, 0xFFFE, 0xFFFE, 0xFFFF), {1, 2}, true),
       ZR_ETOOLARGE},
      {"24 bits, 16384 x 16384", WithData(Header(8, 3, 16383, 16383, 16384), {1, 2}, false),
       ZR_ETOOLARGE},
      {"400 MB picture from 20 bytes",
       WithData(Header(8, 1, 19999, 19999, 20000), Bytes(20, 0xFF), true), ZR_ETRUNCATED},
      {"stored 24 bits one byte short",
       With(Sound24Stored(), [](Bytes& b) { b.pop_back(); }), ZR_ETRUNCATED},
      {"runs end a line early",
       With(sound, [&](Bytes& b) { b.erase(b.begin() + 128 + (end - 128) * 7 / 8, b.begin() + end); }),
       ZR_ETRUNCATED},
      {"last byte a run code without its value",
       WithData(Header(8, 1, 0, 1, 1), {0x05, 0xC1}, true), ZR_ETRUNCATED},
      {"palette marker missing", With(sound, [&](Bytes& b) { b[end] = 0x0B; }), ZR_ECORRUPT},
      {"8 bits, shorter than a palette", Bytes(sound.begin(), sound.begin() + 800),
       ZR_ETRUNCATED},
  };
}

TEST_F(HostileTest, DamagedHeadersAndDataGiveTheirCode) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("case.pcx", c.file);
    g_largestAllocation = 0;
    const Decoded d = ReadPcx(path);
    EXPECT_EQ(d.code, c.code) << ZarnStrError(d.code);
    // Nothing near the size the header promises: the file is small, so is the memory.
    EXPECT_LT(g_largestAllocation.load(), std::size_t{1} << 20);
  }
}

// A file that ends early is truncated, whatever part of it the cut took: the header,
// the data, or an 8-bit picture's palette trailer (whose marker is then not where the
// last 769 bytes start). Only a file long enough for its data and trailer, with no
// marker where the trailer starts, is corrupt.
TEST_F(HostileTest, FilesCutShortAreTruncatedWhereverTheCutFalls) {
  const auto make = [](int bits, int planes, int encoding) {
    PcxParams s;
    s.width = 400;
    s.height = 90;
    s.bits = static_cast<std::uint8_t>(bits);
    s.planes = static_cast<std::uint8_t>(planes);
    s.encoding = static_cast<std::uint8_t>(encoding);
    if (bits == 8 && planes == 1) s.trailerPalette.assign(768, 0x33);
    const std::uint32_t limit = planes == 3 ? 1u << 24 : 1u << bits;
    return WritePcx(s, PatternPixels(400, 90, limit, 5));
  };
  const struct {
    const char* name;
    Bytes file;
    bool trailer;
  } fixtures[] = {
      {"8 bits, runs", make(8, 1, 1), true},
      {"8 bits, stored", make(8, 1, 0), true},
      {"24 bits, runs", make(8, 3, 1), false},
      {"1 bit, runs", make(1, 1, 1), false},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::size_t size = f.file.size();
    const std::size_t dataEnd = size - (f.trailer ? 769 : 0);
    ASSERT_GT(dataEnd - 128, 2 * 769u) << "data long enough to hold a trailer's worth";
    std::vector<std::pair<std::string, std::size_t>> cuts = {
        {"inside the header", 60},
        {"after the header", 128},
        {"one byte of data", 129},
        {"inside the data", 128 + (dataEnd - 128) / 2},
        {"a trailer's length into the data", 128 + 769},
        {"last data byte missing", dataEnd - 1},
        {"one byte short", size - 1},
    };
    if (f.trailer) {
      cuts.insert(cuts.end(), {{"before the trailer", dataEnd},
                               {"only the marker", dataEnd + 1},
                               {"inside the trailer", dataEnd + 400}});
    }
    for (const auto& [where, length] : cuts) {
      SCOPED_TRACE(where);
      const Bytes cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(length));
      const Decoded d = ReadPcx(dir_.Write("cut.pcx", cut));
      EXPECT_EQ(d.code, ZR_ETRUNCATED) << ZarnStrError(d.code);
    }
    if (f.trailer) {
      SCOPED_TRACE("whole, marker damaged");
      const Decoded d =
          ReadPcx(dir_.Write("marker.pcx", With(f.file, [&](Bytes& b) { b[dataEnd] = 0x0B; })));
      EXPECT_EQ(d.code, ZR_ECORRUPT) << ZarnStrError(d.code);
    }
  }
}

// A run may carry on into the next scanline; a run of zero length adds nothing.
TEST_F(HostileTest, RunsThatCrossLinesAndEmptyRunsAreRead) {
  // 3 x 2 pixels, 4 bytes a line: one run of 5 fills a line and a half.
  Bytes data = {0xC5, 0x07, 0xC0, 0x99, 0x08, 0x09, 0x0A};
  const Decoded d = ReadPcx(dir_.Write("runs.pcx", WithData(Header(8, 1, 2, 1, 4), data, true)));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  // Each line's 4th byte is padding: 7 in the first line, 0x0A in the second.
  const std::uint8_t want[2][3] = {{7, 7, 7}, {7, 8, 9}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d.bitmap->row(y)[x], want[y][x]) << x << "," << y;
}

// A file larger than one read of the reader's buffer, every run split from its value
// by a read's end somewhere: one plain byte, then only pairs, so codes sit at odd
// offsets and values at even ones, and any read that ends mid-data cuts a pair.
TEST_F(HostileTest, PairsCutByTheEndOfAReadAreJoined) {
  const int width = 256, height = 300;
  const auto pixel = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 % 0xC0); };
  Bytes data = {pixel(0)};
  for (std::size_t i = 1; i < std::size_t{width} * height; ++i) {
    data.push_back(0xC1);
    data.push_back(pixel(i));
  }
  ASSERT_GT(data.size(), 2u * 65536);
  const Decoded d = ReadPcx(dir_.Write(
      "big.pcx", WithData(Header(8, 1, width - 1, height - 1, width), data, true)));
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  int wrong = 0;
  for (std::size_t i = 0; i < data.size() / 2; ++i) {
    if (d.bitmap->bits[i] != pixel(i) && ++wrong <= 3) ADD_FAILURE() << "pixel " << i;
  }
}

TEST_F(HostileTest, BadPathsAreRefused) {
  EXPECT_EQ(ReadPCX(nullptr, 0, 0, 0, 0, 0, 0, 1), ZR_EARGUMENT);
  EXPECT_EQ(ReadPCX("", 0, 0, 0, 0, 0, 0, 1), ZR_EARGUMENT);
  EXPECT_EQ(ReadPcx(dir_ / "missing.pcx").code, ZR_EOPEN);
  EXPECT_EQ(ReadPcx(dir_.path()).code, ZR_EOPEN);
}

// Only regular files are read; anything else is refused at once. A FIFO nobody writes
// to would otherwise hold the reader in open() for ever, so each read runs on its own
// thread, and one that has not answered in time is freed by opening the FIFO's other end.
TEST_F(HostileTest, PathsThatAreNotRegularFilesAreRefusedAtOnce) {
  const std::string fifo = dir_ / "pipe.pcx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_ / "link.pcx";
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  const std::string socketPath = dir_ / "sock.pcx";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"FIFO", fifo},
      {"symbolic link to a FIFO", link},
      {"FIFO matched without letter case", dir_ / "PIPE.PCX"},
      {"directory", dir_.path()},
      {"character device", "/dev/null"},
      {"socket", socketPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto code = std::async(std::launch::async, [&] { return ReadPcx(c.path).code; });
    if (code.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the reader is still waiting on " << c.path;
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(code.get(), ZR_EOPEN);
  }
  ::close(sock);
}

TEST_F(HostileTest, NameIsMatchedWithoutLetterCase) {
  std::filesystem::create_directory(dir_ / "Chart");
  dir_.Write("Chart/12205_07.a01", Sound8());
  const Decoded d = ReadPcx(dir_ / "CHART/12205_07.A01");
  ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
  EXPECT_EQ(d.bitmap->width, 16);
}

// x and y place a tile in the chart; the picture comes back whole whatever they say.
TEST_F(HostileTest, TilePlaceDoesNotCutThePicture) {
  const std::string path = dir_.Write("tile.pcx", Sound8());
  for (const auto& [x, y] : {std::pair{0, 0}, {640, 480}, {-32768, 32767}}) {
    const std::int32_t h = ReadPCX(path.c_str(), 0, 0, 0, 0, static_cast<std::int16_t>(x),
                                   static_cast<std::int16_t>(y), 1);
    ASSERT_GT(h, 0);
    const auto b = gdi::GetBitmap(h);
    EXPECT_EQ(b->width, 16);
    EXPECT_EQ(b->height, 8);
    EXPECT_TRUE(gdi::DeleteObject(h));
  }
}

TEST_F(HostileTest, EveryCodeHasItsOwnPhrase) {
  const std::int32_t codes[] = {ZR_NOTHING,    ZR_EOPEN,   ZR_EFORMAT,  ZR_EUNSUPPORTED,
                                ZR_ECORRUPT,   ZR_ETRUNCATED, ZR_ETOOLARGE, ZR_ENOMEM,
                                ZR_EARGUMENT, ZR_EINTERNAL, ZR_ENOREADER};
  std::set<std::string> phrases;
  for (std::int32_t code : codes) {
    ASSERT_NE(ZarnStrError(code), nullptr);
    EXPECT_TRUE(phrases.insert(ZarnStrError(code)).second) << "code " << code;
  }
  EXPECT_STREQ(ZarnStrError(ZR_ETRUNCATED), "truncated data");
  EXPECT_STREQ(ZarnStrError(ZR_ENOREADER), "no reader for this kind of file");
  for (std::int32_t unknown : {-10, -12, -14, -1000, INT32_MIN}) {
    ASSERT_NE(ZarnStrError(unknown), nullptr);
    EXPECT_EQ(phrases.count(ZarnStrError(unknown)), 0u) << unknown;
  }
}

}  // namespace
}  // namespace zarn_test
