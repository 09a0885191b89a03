// SPDX-License-Identifier: MIT
// Helpers of the tests of the pictures read whole (ReadBMP, ReadIMG, ReadIFF, ...):
// calling an export, and the independent decoders the results are held against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "support.h"

namespace zarn_test {

// A reader export's result: the handle is deleted at once, the shared pointer keeps
// the pixels.
Decoded TakeResult(std::int32_t result);

// The sample folder's legacy pictures: OV_SAMPLES_DIR/legacy/<sub>.
std::string LegacySample(const std::string& sub);
bool HaveSamples();

// Reference decoders, each giving 8-bit RGB or nullopt when it is missing or refuses
// the file.
// ImageMagick's convert on "<coder>:<path>", flattened over white.
std::optional<RgbImage> DecodeWithConvert(const std::string& coder, const std::string& path);
// A netpbm converter that writes PNM to its standard output ("ilbmtoppm", "gemtopnm"...).
std::optional<RgbImage> DecodeWithNetpbmTool(const std::string& tool, const std::string& path);
// ffmpeg's first frame; `inputOptions` go before -i (for instance "-f gem_pipe").
std::optional<RgbImage> DecodeWithFfmpeg(const std::string& path,
                                         const std::string& inputOptions = "");
// Pillow, through the system's python3, converted to RGB.
std::optional<RgbImage> DecodeWithPillow(const std::string& path);

// Expects the bitmap to equal the reference, pixel for pixel, and says where not.
void ExpectSamePixels(const gdi::Bitmap& ours, const RgbImage& reference,
                      const std::string& what);

// The bitmap as 8-bit RGB.
RgbImage ToRgb(const gdi::Bitmap& bitmap);

// Pixels further apart than `tolerance` in any channel (-1 for another size), with the
// first few described in `detail`; and the expectation that there are none.
int CountFar(const gdi::Bitmap& ours, const RgbImage& ref, int tolerance, std::string& detail);
void ExpectClose(const gdi::Bitmap& ours, const RgbImage& ref, int tolerance,
                 const std::string& what);

// libwpg's reading of a WPG file: the first bitmap of the SVG that wpg2svg makes,
// decoded by ImageMagick's BMP reader.
std::optional<RgbImage> DecodeWithLibwpg(const std::string& path);

// Test pictures: ramps, hard edges and fewer than 256 colours, so that palette writers
// keep them exactly (odd sizes, so that row padding matters); and one of far more
// colours than a palette holds.
RgbImage TestPicture(int width = 61, int height = 37);
RgbImage RichPicture(int width = 67, int height = 41);
std::string WritePpm(const TempDir& dir, const std::string& name, const RgbImage& image);

// ---- table-driven tests: a file, the export that reads it, the decoder it must equal --

// A reader export called with the arguments the viewer passes.
using Reader = std::int32_t (*)(const char* file);

enum class Ref { Pillow, Netpbm, Libwpg, Ffmpeg };
// `tool`: the netpbm program for Ref::Netpbm, the input options for Ref::Ffmpeg.
std::optional<RgbImage> DecodeWithRef(Ref ref, const char* tool, const std::string& path);

struct SampleCase {
  const char* file;  // under the samples' legacy/ folder
  Reader read;
  Ref ref;
  const char* tool;
  int tolerance;     // per channel, where decoders scale 5- or 6-bit samples differently
};
// Reads the sample with `read` and expects the reference's pixels; skips when the
// samples or the reference are missing.
void CheckSample(const SampleCase& c);

struct WriterCase {
  const char* name;
  const char* extension;
  // A shell command: {in} is TestPicture() as a PPM, {rich} RichPicture(), {out} the
  // file to write, {convert} ImageMagick's convert.
  const char* command;
  Reader read;
  Ref ref;
  const char* tool;
  int tolerance;
};
// Writes the file with the command, reads it with `read` and expects the reference's
// pixels for the same file; skips when the writer or the reference is missing.
void CheckWriter(const WriterCase& c);

// A test name made of a path or a label.
std::string CaseName(const char* text);
// A sample case's name where a sample is held against several references:
// "<file>_<reference>", such as tga_CCM8_TGA_ffmpeg.
std::string CaseNameWithRef(const SampleCase& c);

}  // namespace zarn_test
