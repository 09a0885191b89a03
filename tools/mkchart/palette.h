// SPDX-License-Identifier: MIT
// The chart's colours. Indices are what the tiles store.
#pragma once

#include <array>
#include <cstdint>

#include "pcx_writer.h"

namespace mkchart {

enum Colour : std::uint8_t {
  kWhite = 0,
  kBlack,
  kLand,
  kDrying,
  kSea0to2,
  kSea2to5,
  kSea5to10,
  kSea10to20,
  kDepthContour,
  kCoastline,
  kLandContour,
  kGrid,
  kMagenta,
  kSoundingInk,
  kColourCount
};

inline constexpr std::array<pcx::Rgb, kColourCount> kPalette{{
    {255, 255, 255},  // white: deep water, margins
    {0, 0, 0},        // black: frame, text
    {247, 226, 170},  // land: buff
    {190, 210, 150},  // drying areas: olive green
    {122, 172, 226},  // 0-2 m
    {158, 198, 238},  // 2-5 m
    {192, 220, 246},  // 5-10 m
    {222, 237, 251},  // 10-20 m
    {88, 104, 130},   // depth contours
    {45, 38, 28},     // coastline
    {190, 150, 96},   // land contours
    {70, 70, 70},     // graticule
    {176, 36, 140},   // compass rose
    {30, 30, 40},     // soundings
}};

}  // namespace mkchart
