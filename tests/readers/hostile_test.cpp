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
#include "allocation_probe.h"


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
      // The file's last byte is a run code while a long line is still to fill: the
      // value it needs would lie past the end of what was read. Runs of one, so that
      // the data could fill the picture as far as its size tells.
      {"run code without its value at the end of the file",
       WithData(Header(8, 3, 99, 0, 100),
                {0xC1, 1, 0xC1, 2, 0xC1, 3, 0xC1, 4, 0xC1, 5, 0xC1, 6, 0xC1, 7, 0xC5}, false),
       ZR_ETRUNCATED},
      {"palette marker missing", With(sound, [&](Bytes& b) { b[end] = 0x0B; }), ZR_ECORRUPT},
      {"8 bits, shorter than a palette", Bytes(sound.begin(), sound.begin() + 800),
       ZR_ETRUNCATED},
  };
}

TEST_F(HostileTest, DamagedHeadersAndDataGiveTheirCode) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("case.pcx", c.file);
    ResetLargestAllocation();
    const Decoded d = ReadPcx(path);
    EXPECT_EQ(d.code, c.code) << ZarnStrError(d.code);
    // Nothing near the size the header promises: the file is small, so is the memory.
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
}

// Each plane's line must hold the picture's width in bits, rounded up to whole bytes.
// A sound picture of each layout, then the same with bytes-per-line one less: at the
// edge where the width in bits is not a multiple of 8, the line is a few bits short.
TEST_F(HostileTest, LinesShorterThanTheWidthAreRefused) {
  const struct {
    int bits, planes, width;
  } layouts[] = {
      {1, 1, 13}, {1, 1, 9}, {1, 4, 9}, {1, 3, 15}, {2, 1, 5}, {2, 1, 7}, {4, 1, 3}, {8, 1, 7},
      {8, 3, 5},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(::testing::Message() << l.bits << " bits x " << l.planes << " planes, "
                                      << l.width << " wide");
    PcxParams s;
    s.width = l.width;
    s.height = 3;
    s.bits = static_cast<std::uint8_t>(l.bits);
    s.planes = static_cast<std::uint8_t>(l.planes);
    if (l.bits == 8 && l.planes == 1) s.trailerPalette.assign(768, 0x20);
    const std::uint32_t limit = l.planes == 3 && l.bits == 8 ? 1u << 24 : 1u << (l.bits * l.planes);
    const Bytes sound = WritePcx(s, PatternPixels(l.width, 3, limit, 9));
    const unsigned bpl = BytesPerLine(s);
    ASSERT_EQ(bpl, static_cast<unsigned>((l.width * l.bits + 7) / 8));
    EXPECT_GT(ReadPcx(dir_.Write("whole.pcx", sound)).code, 0);
    const Bytes shorter = With(sound, [&](Bytes& b) { Put16(b, 66, bpl - 1); });
    EXPECT_EQ(ReadPcx(dir_.Write("short.pcx", shorter)).code, ZR_ECORRUPT);
  }
}

// Before the picture is allocated, the data must be able to fill it: a pair gives at
// most 63 bytes, a lone byte one, a stored byte itself. Each picture here is larger
// than the allocation limit of the damaged-file tests, with data exactly enough to
// fill it: it is read; one byte less is refused with no allocation near its size.
TEST_F(HostileTest, DataThatCannotFillThePictureIsRefusedBeforeAllocating) {
  // `pairs` runs of 63, then `plain` bytes that stand for themselves.
  const auto runs = [](std::size_t pairs, std::size_t plain) {
    Bytes data;
    for (std::size_t i = 0; i < pairs; ++i) data.insert(data.end(), {0xFF, 0x21});
    data.insert(data.end(), plain, 0x05);
    return data;
  };
  const struct {
    const char* name;
    Bytes header;
    Bytes data;
    bool palette;
  } cases[] = {
      // 1008 x 400 x 3 planes = 63 x 19200 bytes.
      {"pairs only", Header(8, 3, 1007, 399, 1008), runs(19200, 0), false},
      // 1024 x 1009 x 4 planes = 63 x 65601 + 1 bytes.
      {"pairs and a lone byte", Header(8, 4, 1023, 1008, 1024), runs(65601, 1), false},
      // 1008 x 1100 = 63 x 17600 bytes; the 769 trailer bytes are no data.
      {"8 bits with a trailer", Header(8, 1, 1007, 1099, 1008), runs(17600, 0), true},
      {"stored", With(Header(8, 3, 1023, 511, 1024), [](Bytes& b) { b[2] = 0; }),
       Bytes(1024 * 3 * 512, 0x44), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded whole = ReadPcx(dir_.Write("edge.pcx", WithData(c.header, c.data, c.palette)));
    EXPECT_GT(whole.code, 0) << ZarnStrError(whole.code);
    const Bytes less(c.data.begin(), c.data.end() - 1);
    const std::string under = dir_.Write("under.pcx", WithData(c.header, less, c.palette));
    ResetLargestAllocation();
    const Decoded refused = ReadPcx(under);
    EXPECT_EQ(refused.code, ZR_ETRUNCATED) << ZarnStrError(refused.code);
    EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  }
}

// The run decoder's fast loop writes a whole run's 64 bytes at a time while more than
// a run is still wanted. Each picture here ends its buffer (the bitmap, or the line of
// planes that is decoded into) with runs of 63, so that the last run code arrives with
// exactly 63, 64 or 66 bytes still wanted; under the sanitizers a store past the end
// of the buffer fails the test.
TEST_F(HostileTest, RunsEndingAtTheEndOfTheirBufferStayInside) {
  const struct {
    const char* name;
    int bits, planes, width, height, bytesPerLine;
  } cases[] = {
      {"8 bits, runs fill the picture", 8, 1, 63, 4, 63},
      {"8 bits, a run and a byte end the picture", 8, 1, 127, 1, 127},
      {"8 bits, a run and three bytes end the picture", 8, 1, 129, 1, 129},
      {"8 bits, padded rows end with a run", 8, 1, 126, 3, 128},
      {"8 bits, padded rows end with a run and a byte", 8, 1, 127, 3, 130},
      {"24 bits, a line of one run", 8, 3, 21, 5, 21},
      {"32 bits, a line of a run and a byte", 8, 4, 16, 5, 16},
      {"16 colours, a line of one run", 4, 1, 126, 4, 63},
      {"16 colours, a line of a run and a byte", 4, 1, 128, 4, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool indexed8 = c.bits == 8 && c.planes == 1;
    // The bytes the decoder fills at a time: the whole picture when 8-bit lines have no
    // padding, else one line (of the picture's width, then its padding, for 8 bits).
    const std::size_t line = std::size_t(c.bytesPerLine) * c.planes;
    const bool onePiece = indexed8 && c.width == c.bytesPerLine;
    const std::size_t filled = onePiece ? line * c.height : indexed8 ? c.width : line;
    Bytes raw, data;
    std::uint8_t value = 0;
    const auto append = [&](std::size_t bytes) {  // runs of 63, then lone bytes
      for (; bytes >= 63; bytes -= 63) {
        value = static_cast<std::uint8_t>((value + 29) % 0xC0);
        raw.insert(raw.end(), 63, value);
        data.insert(data.end(), {0xFF, value});
      }
      for (; bytes > 0; --bytes) {
        value = static_cast<std::uint8_t>((value + 29) % 0xC0);
        raw.push_back(value);
        data.push_back(value);
      }
    };
    for (int piece = 0; piece < (onePiece ? 1 : c.height); ++piece) {
      append(filled);
      if (indexed8 && !onePiece) append(line - filled);  // the padding
    }
    ASSERT_EQ(raw.size(), line * c.height);
    const Decoded d = ReadPcx(dir_.Write(
        "runs.pcx", WithData(Header(c.bits, c.planes, c.width - 1, c.height - 1, c.bytesPerLine),
                             data, indexed8)));
    ASSERT_GT(d.code, 0) << ZarnStrError(d.code);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      const std::uint8_t* in = &raw[y * line];
      for (int x = 0; x < c.width; ++x) {
        std::uint32_t want;
        if (c.bits == 4) want = (in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        else if (indexed8) want = in[x];
        else want = gdi::MakePixel(in[x], in[c.bytesPerLine + x], in[2 * c.bytesPerLine + x]);
        const std::uint32_t got = c.planes >= 3 ? d.bitmap->row32(y)[x] : d.bitmap->row(y)[x];
        if (got != want && ++wrong <= 3) ADD_FAILURE() << "pixel (" << x << "," << y << ")";
      }
    }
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
