// SPDX-License-Identifier: MIT
// Helpers of the tests of the pictures read whole (ReadBMP, ReadIMG, ReadIFF, ...):
// calling an export, and the independent decoders the results are held against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace zarn_test
