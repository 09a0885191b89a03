// SPDX-License-Identifier: MIT
// Replaces a file's contents in one step: the bytes go to a temporary file beside the
// target, which is renamed over it only when everything was written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pcx_writer.h"

namespace pcx {

Status writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace pcx
