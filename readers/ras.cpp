// SPDX-License-Identifier: MIT
// Placeholder until the decoder lands: every file is refused as unsupported.
#include "ras.h"

namespace zarn::ras {

Code Decode(ByteReader&, std::unique_ptr<gdi::Bitmap>&) { return ZR_EUNSUPPORTED; }

}  // namespace zarn::ras
