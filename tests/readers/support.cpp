// SPDX-License-Identifier: MIT
#include "support.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pcx_writer.h"
#include "zarn.h"

namespace zarn_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarn-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
  const std::string full = *this / name;
  std::ofstream out(full, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return full;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AppendLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendLe32(Bytes& out, std::uint32_t v) {
  AppendLe16(out, v);
  AppendLe16(out, v >> 16);
}

void AppendBe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void AppendBe32(Bytes& out, std::uint32_t v) {
  AppendBe16(out, v >> 16);
  AppendBe16(out, v);
}

std::string ConvertProgram() { return OV_CONVERT; }
std::string PpmToPcxProgram() { return OV_PPMTOPCX; }
std::string PcxToPpmProgram() { return OV_PCXTOPPM; }

std::optional<RgbImage> ParsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return std::nullopt;
  in.get();  // the single white-space byte before the samples
  RgbImage image{width, height, {}};
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
  const auto start = static_cast<std::size_t>(in.tellg());
  if (data.size() < start + bytes) return std::nullopt;
  image.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                   data.begin() + static_cast<std::ptrdiff_t>(start + bytes));
  return image;
}

std::optional<RgbImage> DecodeWithImageMagick(const std::string& path) {
  const CommandResult r = RunCommand(ShellQuote(ConvertProgram()) + " " +
                                     ShellQuote("PCX:" + path) +
                                     " -depth 8 ppm:- 2>/dev/null");
  if (r.exitCode != 0) return std::nullopt;
  return ParsePpm(r.output);
}

std::optional<RgbImage> DecodeWithNetpbm(const std::string& path) {
  if (PcxToPpmProgram().empty()) return std::nullopt;
  const CommandResult r =
      RunCommand(ShellQuote(PcxToPpmProgram()) + " " + ShellQuote(path) + " 2>/dev/null");
  if (r.exitCode != 0) return std::nullopt;
  return ParsePpm(r.output);
}

Decoded ReadPcx(const std::string& path) {
  Decoded d;
  d.code = ReadPCX(path.c_str(), 0, 0, 0, 0, 0, 0, 1);
  if (d.code > 0) {
    d.bitmap = gdi::GetBitmap(d.code);
    EXPECT_TRUE(gdi::DeleteObject(d.code));
  }
  return d;
}

int CountMismatches(const gdi::Bitmap& bitmap, const RgbImage& reference, std::string* detail,
                    const std::array<gdi::Pixel, 256>* palette) {
  if (bitmap.width != reference.width || bitmap.height != reference.height) {
    if (detail != nullptr) {
      std::ostringstream s;
      s << "size " << bitmap.width << "x" << bitmap.height << " vs " << reference.width << "x"
        << reference.height;
      *detail = s.str();
    }
    return bitmap.width * bitmap.height + 1;
  }
  int mismatches = 0;
  std::ostringstream s;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const gdi::Pixel p = palette != nullptr && bitmap.format == gdi::Format::Indexed8
                               ? (*palette)[bitmap.row(y)[x]]
                               : bitmap.at(x, y);
      const auto want = reference.at(x, y);
      if (gdi::Red(p) == want[0] && gdi::Green(p) == want[1] && gdi::Blue(p) == want[2])
        continue;
      if (++mismatches <= 3) {
        s << " (" << x << "," << y << "): ours " << std::hex << (p & 0xFFFFFF) << " ref "
          << (want[0] << 16 | want[1] << 8 | want[2]) << std::dec;
      }
    }
  }
  if (detail != nullptr) *detail = s.str();
  return mismatches;
}

std::uint16_t BytesPerLine(const PcxParams& params) {
  return static_cast<std::uint16_t>((params.width * params.bits + 7) / 8 + params.extraLineBytes);
}

namespace {

void Put16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The bytes of one plane of one scanline.
void PackPlane(const PcxParams& params, const std::uint32_t* row, int plane, std::uint8_t* out) {
  const std::uint16_t bpl = BytesPerLine(params);
  std::fill(out, out + bpl, 0xA5);  // padding the decoder must not show
  const int needed = (params.width * params.bits + 7) / 8;
  std::fill(out, out + needed, 0);
  for (int x = 0; x < params.width; ++x) {
    if (params.bits == 8 && params.planes >= 3) {
      const int shift = plane < 3 ? 16 - 8 * plane : 24;
      const std::uint32_t v = plane < 3 ? row[x] : 0xFF000000u;
      out[x] = static_cast<std::uint8_t>(v >> shift);
    } else if (params.planes > 1) {
      if ((row[x] >> plane) & 1u) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    } else {
      const int perByte = 8 / params.bits;
      const int shift = 8 - params.bits * (x % perByte + 1);
      out[x / perByte] |= static_cast<std::uint8_t>(row[x] << shift);
    }
  }
}

// The run-length coding, from the writer that makes the tools' charts: runs of at most 63,
// a single byte of 0xC0 or more as a run of one, none past the end of the bytes given.
void AppendRuns(const std::uint8_t* begin, const std::uint8_t* end, Bytes& out) {
  ::pcx::encodeLine(std::span<const std::uint8_t>(begin, end), out);
}

}  // namespace

Bytes EncodeRuns(const Bytes& raw) {
  Bytes out;
  AppendRuns(raw.data(), raw.data() + raw.size(), out);
  return out;
}

Bytes WritePcx(const PcxParams& params, const std::vector<std::uint32_t>& pixels) {
  Bytes out(128, 0);
  out[0] = 0x0A;
  out[1] = params.version;
  out[2] = params.encoding;
  out[3] = params.bits;
  Put16(out, 4, params.xMin);
  Put16(out, 6, params.yMin);
  Put16(out, 8, static_cast<std::uint16_t>(params.xMin + params.width - 1));
  Put16(out, 10, static_cast<std::uint16_t>(params.yMin + params.height - 1));
  Put16(out, 12, 72);
  Put16(out, 14, 72);
  std::copy(params.headerPalette.begin(), params.headerPalette.end(), out.begin() + 16);
  out[65] = params.planes;
  const std::uint16_t bpl = BytesPerLine(params);
  Put16(out, 66, bpl);
  Put16(out, 68, 1);

  const std::size_t lineBytes = std::size_t{bpl} * params.planes;
  Bytes raw(lineBytes * static_cast<std::size_t>(params.height));
  for (int y = 0; y < params.height; ++y) {
    for (int p = 0; p < params.planes; ++p)
      PackPlane(params, &pixels[static_cast<std::size_t>(y) * params.width], p,
                &raw[y * lineBytes + p * std::size_t{bpl}]);
  }
  if (params.encoding == 0) {
    out.insert(out.end(), raw.begin(), raw.end());
  } else if (params.runsAcrossLines) {
    AppendRuns(raw.data(), raw.data() + raw.size(), out);
  } else {
    for (int y = 0; y < params.height; ++y)
      AppendRuns(&raw[y * lineBytes], &raw[y * lineBytes] + lineBytes, out);
  }
  if (!params.trailerPalette.empty()) {
    out.push_back(0x0C);
    out.insert(out.end(), params.trailerPalette.begin(), params.trailerPalette.end());
  }
  return out;
}

std::vector<std::uint32_t> PatternPixels(int width, int height, std::uint32_t limit,
                                         std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::size_t i = 0;
  while (i < pixels.size()) {
    const std::uint32_t value = next() % limit;
    // Mostly short runs, now and then one longer than a run code can hold.
    const std::size_t run = next() % 8 == 0 ? 40 + next() % 100 : 1 + next() % 4;
    for (std::size_t k = 0; k < run && i < pixels.size(); ++k) pixels[i++] = value;
  }
  return pixels;
}

std::optional<RgbImage> ReadBmp24(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
  const std::uint32_t offset = u32(10);
  const auto width = static_cast<std::int32_t>(u32(18));
  const auto height = static_cast<std::int32_t>(u32(22));
  const int bitCount = b[28] | b[29] << 8;
  if (bitCount != 24 || width <= 0 || height <= 0 || u32(30) != 0) return std::nullopt;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (b.size() < offset + stride * static_cast<std::size_t>(height)) return std::nullopt;
  RgbImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &b[offset + stride * static_cast<std::size_t>(height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = row[3 * x + 2];
      px[1] = row[3 * x + 1];
      px[2] = row[3 * x];
    }
  }
  return image;
}

}  // namespace zarn_test
