// SPDX-License-Identifier: MIT
// The charts a thread is reading, kept from one window to the next.
//
// Each thread keeps the last chart it read: its header, where its rows start and the
// band of rows it decoded last (bsb::kBandBytes at most). The chart is known by its
// file's identity (device, inode, size and modification time), so a file that was
// replaced or rewritten is read afresh. Nothing is shared between threads: several
// threads may read charts at once, the same chart too, each with its own copy.
#pragma once

#include <memory>
#include <string>

#include "bsb.h"

namespace zarn::bsb {

// The w x h window at (x, y) of the chart in `path` (see Chart::ReadWindow).
Code ReadKapWindow(const std::string& path, int x, int y, int w, int h,
                   std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::bsb
