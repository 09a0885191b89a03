// SPDX-License-Identifier: MIT
// libFuzzer entry for one of the decoders of pictures read whole, fed from memory as
// its export feeds it from a file. The build names the decoder: OV_FUZZ_HEADER is its
// header and OV_FUZZ_DECODE its Decode function.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_reader.h"
#include OV_FUZZ_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarn::ByteReader in({data, size});
  std::unique_ptr<gdi::Bitmap> bitmap;
  if (OV_FUZZ_DECODE(in, bitmap) == zarn::kOk) {
    // Touch every pixel so a short bitmap shows up under the address sanitizer.
    volatile std::uint32_t sum = 0;
    for (int y = 0; y < bitmap->height; ++y) {
      const std::uint8_t* row = bitmap->row(y);
      for (std::size_t i = 0; i < bitmap->stride(); ++i) sum = sum + row[i];
    }
  }
  return 0;
}
