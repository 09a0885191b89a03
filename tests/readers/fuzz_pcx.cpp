// SPDX-License-Identifier: MIT
// libFuzzer entry: the PCX decoder fed from memory, as ReadPCX feeds it from a file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_reader.h"
#include "pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zarn::ByteReader in({data, size});
  std::unique_ptr<gdi::Bitmap> bitmap;
  if (zarn::pcx::Decoder(in).Decode(bitmap) == zarn::kOk) {
    // Touch every pixel so a short bitmap shows up under the address sanitizer.
    volatile std::uint32_t sum = 0;
    for (int y = 0; y < bitmap->height; ++y) {
      const std::uint8_t* row = bitmap->row(y);
      for (std::size_t i = 0; i < bitmap->stride(); ++i) sum = sum + row[i];
    }
  }
  return 0;
}
