// SPDX-License-Identifier: MIT
// Result codes inside the reader libraries: kOk or one of the negative ZR_ codes of
// zarn.h, which is where the table of codes and their meaning lives.
#pragma once

#include <cstdint>

#include "zarn.h"

namespace zarn {

using Code = std::int32_t;
inline constexpr Code kOk = 0;

}  // namespace zarn
