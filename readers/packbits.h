// SPDX-License-Identifier: MIT
// PackBits (IFF's ByteRun1, MacPaint's rows): a count byte n of 0 to 127 is followed by
// n + 1 bytes taken as they stand; -1 to -127 by one byte repeated 1 - n times; -128 is
// no code and is passed over. The runs form one stream over the data, so a run may
// carry on past a row; one longer than asked for is kept for the next call.
#pragma once

#include <algorithm>
#include <cstring>

#include "byte_reader.h"

namespace zarn {

class PackBits : public ByteStream {
 public:
  using ByteStream::ByteStream;

  // The next n bytes of the unpacked data, into dest, or passed over when dest is null;
  // false when the data ends first.
  [[nodiscard]] bool Fill(std::uint8_t* dest, std::size_t n) {
    while (n > 0) {
      if (literal_ > 0) {
        const std::size_t k = std::min(n, literal_);
        if (!Take(dest, k)) return false;
        if (dest != nullptr) dest += k;
        literal_ -= k;
        n -= k;
        continue;
      }
      if (repeat_ > 0) {
        const std::size_t k = std::min(n, repeat_);
        if (dest != nullptr) {
          std::memset(dest, value_, k);
          dest += k;
        }
        repeat_ -= k;
        n -= k;
        continue;
      }
      std::uint8_t b = 0;
      if (!Next(b)) return false;
      const auto code = static_cast<std::int8_t>(b);
      if (code >= 0) {
        literal_ = static_cast<std::size_t>(code) + 1;
      } else if (code != -128) {
        if (!Next(value_)) return false;
        repeat_ = static_cast<std::size_t>(1 - code);
      }
    }
    return true;
  }

 private:
  std::size_t literal_ = 0;  // bytes of a literal run still to take
  std::size_t repeat_ = 0;   // copies of value_ still to give
  std::uint8_t value_ = 0;
};

}  // namespace zarn
