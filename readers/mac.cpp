// SPDX-License-Identifier: MIT
// Placeholder until the decoder lands: every file is refused as unsupported.
#include "mac.h"

namespace zarn::mac {

Code Decode(ByteReader&, std::unique_ptr<gdi::Bitmap>&) { return ZR_EUNSUPPORTED; }

}  // namespace zarn::mac
