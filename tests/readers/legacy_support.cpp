// SPDX-License-Identifier: MIT
#include "legacy_support.h"

#include "zarn.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zarn_test {

Decoded TakeResult(std::int32_t result) {
  Decoded d;
  d.code = result;
  if (result > 0) {
    d.bitmap = gdi::GetBitmap(result);
    EXPECT_TRUE(gdi::DeleteObject(result));
  }
  return d;
}

std::string LegacySample(const std::string& sub) {
  return std::string(OV_SAMPLES_DIR) + "/legacy/" + sub;
}

bool HaveSamples() {
  struct stat st {};
  return ::stat((std::string(OV_SAMPLES_DIR) + "/legacy").c_str(), &st) == 0;
}

namespace {

std::optional<RgbImage> FromCommand(const std::string& command) {
  const CommandResult r = RunCommand(command);
  if (r.exitCode != 0 || r.output.empty()) return std::nullopt;
  return ParsePpm(r.output);
}

}  // namespace

std::optional<RgbImage> DecodeWithConvert(const std::string& coder, const std::string& path) {
  if (ConvertProgram().empty()) return std::nullopt;
  return FromCommand(ShellQuote(ConvertProgram()) + " " + ShellQuote(coder + ":" + path) +
                     "[0] -background white -alpha remove -strip -depth 8 ppm:- 2>/dev/null");
}

std::optional<RgbImage> DecodeWithNetpbmTool(const std::string& tool, const std::string& path) {
  // Whatever the tool writes (PBM, PGM, PPM of any depth) as an 8-bit PPM.
  return FromCommand("command -v " + ShellQuote(tool) + " >/dev/null && " + ShellQuote(tool) +
                     " " + ShellQuote(path) +
                     " 2>/dev/null | ppmtoppm 2>/dev/null | pamdepth 255 2>/dev/null");
}

std::optional<RgbImage> DecodeWithFfmpeg(const std::string& path,
                                         const std::string& inputOptions) {
  return FromCommand("command -v ffmpeg >/dev/null && ffmpeg -v error -nostdin " + inputOptions +
                     " -i " + ShellQuote(path) +
                     " -frames:v 1 -pix_fmt rgb24 -c:v ppm -f image2pipe - 2>/dev/null");
}

std::optional<RgbImage> DecodeWithPillow(const std::string& path) {
  static const char* kScript =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "im.load()\n"
      "if im.mode in ('RGBA', 'LA', 'PA') or 'transparency' in im.info:\n"
      "    im = im.convert('RGBA')\n"
      "    bg = Image.new('RGBA', im.size, (255, 255, 255, 255))\n"
      "    im = Image.alpha_composite(bg, im)\n"
      "im = im.convert('RGB')\n"
      "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\n";
  return FromCommand("/usr/bin/python3 -c " + ShellQuote(kScript) + " " + ShellQuote(path) +
                     " 2>/dev/null");
}

RgbImage ToRgb(const gdi::Bitmap& bitmap) {
  RgbImage image;
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.rgb.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.height * 3);
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const gdi::Pixel p = bitmap.at(x, y);
      image.rgb.push_back(gdi::Red(p));
      image.rgb.push_back(gdi::Green(p));
      image.rgb.push_back(gdi::Blue(p));
    }
  }
  return image;
}

void ExpectSamePixels(const gdi::Bitmap& ours, const RgbImage& reference,
                      const std::string& what) {
  std::string detail;
  EXPECT_EQ(CountMismatches(ours, reference, &detail), 0) << what << ":" << detail;
}

int CountFar(const gdi::Bitmap& ours, const RgbImage& ref, int tolerance, std::string& detail) {
  if (ours.width != ref.width || ours.height != ref.height) {
    detail = "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) +
             " vs " + std::to_string(ref.width) + "x" + std::to_string(ref.height);
    return -1;
  }
  int far = 0;
  std::ostringstream s;
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      const gdi::Pixel p = ours.at(x, y);
      const auto want = ref.at(x, y);
      const int got[3] = {gdi::Red(p), gdi::Green(p), gdi::Blue(p)};
      bool bad = false;
      for (int c = 0; c < 3; ++c) bad = bad || std::abs(got[c] - want[c]) > tolerance;
      if (bad && ++far <= 3)
        s << " (" << x << "," << y << "): ours " << got[0] << "," << got[1] << "," << got[2]
          << " ref " << int{want[0]} << "," << int{want[1]} << "," << int{want[2]};
    }
  }
  detail = s.str();
  return far;
}

void ExpectClose(const gdi::Bitmap& ours, const RgbImage& ref, int tolerance,
                 const std::string& what) {
  std::string detail;
  EXPECT_EQ(CountFar(ours, ref, tolerance, detail), 0) << what << ":" << detail;
}

std::optional<RgbImage> DecodeWithLibwpg(const std::string& path) {
  if (ConvertProgram().empty()) return std::nullopt;
  return FromCommand(
      "command -v wpg2svg >/dev/null && wpg2svg " + ShellQuote(path) +
      " 2>/dev/null | grep -o -m1 'data:image/bmp;base64,[^\"]*' | head -n1 | cut -d, -f2 | "
      "base64 -d 2>/dev/null | " + ShellQuote(ConvertProgram()) +
      " bmp:- -alpha off -depth 8 ppm:- 2>/dev/null");
}

RgbImage TestPicture(int width, int height) {
  RgbImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool box = x > width / 3 && x < 2 * width / 3 && y > height / 4 && y < height / 2;
      // 8 x 10 x 2 colours and the box's.
      image.rgb.push_back(box ? 250 : static_cast<std::uint8_t>((x / 8 % 8) * 36));
      image.rgb.push_back(box ? 20 : static_cast<std::uint8_t>((y / 4 % 10) * 25));
      image.rgb.push_back(static_cast<std::uint8_t>(((x + y) % 2) * 200));
    }
  }
  return image;
}

RgbImage RichPicture(int width, int height) {
  RgbImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgb.push_back(static_cast<std::uint8_t>(x * 4 + y));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 6));
      image.rgb.push_back(static_cast<std::uint8_t>((x * y) & 0xFF));
    }
  }
  return image;
}

std::string WritePpm(const TempDir& dir, const std::string& name, const RgbImage& image) {
  const std::string header = "P6\n" + std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
  return dir.Write(name, bytes);
}

std::optional<RgbImage> DecodeWithRef(Ref ref, const char* tool, const std::string& path) {
  switch (ref) {
    case Ref::Pillow: return DecodeWithPillow(path);
    case Ref::Netpbm: return DecodeWithNetpbmTool(tool, path);
    case Ref::Libwpg: return DecodeWithLibwpg(path);
    case Ref::Ffmpeg: return DecodeWithFfmpeg(path, tool != nullptr ? tool : "");
  }
  return std::nullopt;
}

void CheckSample(const SampleCase& c) {
  if (!HaveSamples()) GTEST_SKIP() << "no samples folder";
  const std::string path = LegacySample(c.file);
  const std::optional<RgbImage> ref = DecodeWithRef(c.ref, c.tool, path);
  if (!ref) GTEST_SKIP() << "the reference decoder is missing or refuses " << c.file;
  const Decoded d = TakeResult(c.read(path.c_str()));
  ASSERT_GT(d.code, 0) << c.file << ": " << ZarnStrError(d.code);
  ExpectClose(*d.bitmap, *ref, c.tolerance, c.file);
}

namespace {

std::string Expand(std::string text, const TempDir& dir, const std::string& out) {
  const std::pair<std::string, std::string> keys[] = {
      {"{in}", ShellQuote(dir / "in.ppm")},
      {"{rich}", ShellQuote(dir / "rich.ppm")},
      {"{out}", ShellQuote(out)},
      {"{convert}", ShellQuote(ConvertProgram())}};
  for (const auto& [key, value] : keys) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

}  // namespace

void CheckWriter(const WriterCase& c) {
  TempDir dir;
  WritePpm(dir, "in.ppm", TestPicture());
  WritePpm(dir, "rich.ppm", RichPicture());
  const std::string out = dir / (std::string("out.") + c.extension);
  if (RunCommand(Expand(c.command, dir, out) + " 2>/dev/null").exitCode != 0)
    GTEST_SKIP() << "the writer is missing: " << c.command;
  const std::optional<RgbImage> ref = DecodeWithRef(c.ref, c.tool, out);
  if (!ref) GTEST_SKIP() << "the reference decoder is missing or refuses the file";
  const Decoded d = TakeResult(c.read(out.c_str()));
  ASSERT_GT(d.code, 0) << c.name << ": " << ZarnStrError(d.code);
  ExpectClose(*d.bitmap, *ref, c.tolerance, c.name);
}

std::string CaseName(const char* text) {
  std::string name = text;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

std::string CaseNameWithRef(const SampleCase& c) {
  const char* ref = "";
  switch (c.ref) {
    case Ref::Pillow: ref = "_pillow"; break;
    case Ref::Netpbm: ref = "_netpbm"; break;
    case Ref::Libwpg: ref = "_libwpg"; break;
    case Ref::Ffmpeg: ref = "_ffmpeg"; break;
  }
  return CaseName(c.file) + ref;
}

}  // namespace zarn_test
