// SPDX-License-Identifier: MIT
// ReadTGA against Pillow and netpbm, on the samples and on files that netpbm,
// ImageMagick, Pillow and ffmpeg write.
#include "legacy_support.h"
#include "zarn.h"

namespace zarn_test {
namespace {

std::int32_t ReadTga(const char* f) { return ReadTGA(f, 0, 0, 0, 0, 0, 0, 1); }

class TgaSamples : public NoLeakTest, public ::testing::WithParamInterface<SampleCase> {};
TEST_P(TgaSamples, EqualAnIndependentDecoder) { CheckSample(GetParam()); }

// Pillow scales a 5-bit sample v to (v << 3) | (v >> 2), netpbm to the nearest of
// v * 255 / 31: the two differ by at most one.
const SampleCase kTgaSamples[] = {
    {"tga/CBW8.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/CCM8.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/CTC16.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/CTC24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/CTC32.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/UBW8.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/UCM8.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/UTC16.TGA", ReadTga, Ref::Pillow, nullptr, 1},
    {"tga/UTC24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/UTC32.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/FLAG_B24.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/FLAG_T32.TGA", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/im_input.tga", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/monochrome16_top_left_rle.tga", ReadTga, Ref::Netpbm, "tgatoppm", 1},
    {"tga/pillow_tga_id_field.tga", ReadTga, Ref::Pillow, nullptr, 0},
    {"tga/pillow_200x32_p_bl_raw_origin.tga", ReadTga, Ref::Pillow, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, TgaSamples, ::testing::ValuesIn(kTgaSamples),
                         [](const auto& info) { return CaseName(info.param.file); });

class TgaWritten : public NoLeakTest, public ::testing::WithParamInterface<WriterCase> {};
TEST_P(TgaWritten, EqualAnIndependentDecoder) { CheckWriter(GetParam()); }

const WriterCase kTgaWriters[] = {
    {"ppmtotga_rgb_rle", "tga", "ppmtotga -rgb {rich} > {out}", ReadTga, Ref::Pillow, nullptr,
     0},
    {"ppmtotga_rgb_stored", "tga", "ppmtotga -rgb -norle {rich} > {out}", ReadTga, Ref::Pillow,
     nullptr, 0},
    {"ppmtotga_cmap", "tga", "ppmtotga -cmap {in} > {out}", ReadTga, Ref::Pillow, nullptr, 0},
    {"ppmtotga_cmap16", "tga", "ppmtotga -cmap16 -norle {in} > {out}", ReadTga, Ref::Netpbm,
     "tgatoppm", 1},
    {"ppmtotga_mono", "tga", "ppmtotga -mono {in} > {out}", ReadTga, Ref::Pillow, nullptr, 0},
    {"convert_tga_rle", "tga", "{convert} {rich} -compress RLE TGA:{out}", ReadTga, Ref::Pillow,
     nullptr, 0},
    {"convert_tga_palette", "tga", "{convert} {in} -type Palette TGA:{out}", ReadTga,
     Ref::Pillow, nullptr, 0},
    {"pillow_tga_top_left_rle", "tga",
     "/usr/bin/python3 -c 'import sys; from PIL import Image; "
     "Image.open(sys.argv[1]).save(sys.argv[2], rle=True, orientation=1)' {rich} {out}",
     ReadTga, Ref::Netpbm, "tgatoppm", 0},
    {"pillow_tga_rgba", "tga",
     "/usr/bin/python3 -c 'import sys; from PIL import Image; "
     "Image.open(sys.argv[1]).convert(\"RGBA\").save(sys.argv[2])' {rich} {out}",
     ReadTga, Ref::Pillow, nullptr, 0},
    {"ffmpeg_tga_rgb555", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt rgb555le -f image2 -c:v targa {out}",
     ReadTga, Ref::Pillow, nullptr, 1},
    {"ffmpeg_tga_gray", "tga",
     "ffmpeg -v error -nostdin -i {rich} -pix_fmt gray -f image2 -c:v targa {out}", ReadTga,
     Ref::Pillow, nullptr, 0},
};
INSTANTIATE_TEST_SUITE_P(Legacy, TgaWritten, ::testing::ValuesIn(kTgaWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn_test
