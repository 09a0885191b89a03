// SPDX-License-Identifier: MIT
#include "legacy_support.h"

#include <sys/stat.h>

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
                     "[0] -background white -alpha remove -depth 8 ppm:- 2>/dev/null");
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

}  // namespace zarn_test
