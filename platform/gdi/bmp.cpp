// SPDX-License-Identifier: MIT
// Saving a bitmap as a 24-bit uncompressed Windows bitmap file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gdi.h"

namespace gdi {
namespace {

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string SystemMessage(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not be in `buffer`.
  return strerror_r(errnum, buffer, sizeof buffer);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SaveBmp(const Bitmap& bitmap, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (bitmap.width < 1 || bitmap.height < 1) return fail("The picture is empty");
  if (path.empty()) return fail(SystemMessage(ENOENT));

  const std::size_t rowBytes = (static_cast<std::size_t>(bitmap.width) * 3 + 3) & ~std::size_t{3};
  const std::uint64_t imageBytes = std::uint64_t{rowBytes} * static_cast<std::uint64_t>(bitmap.height);
  if (imageBytes + 54 > 0xFFFFFFFFu) return fail(SystemMessage(EFBIG));

  std::uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, static_cast<std::uint32_t>(54 + imageBytes));
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, static_cast<std::uint32_t>(bitmap.width));
  Put32(header + 22, static_cast<std::uint32_t>(bitmap.height));  // positive: bottom-up
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 34, static_cast<std::uint32_t>(imageBytes));
  Put32(header + 38, 3780);  // 96 dots an inch
  Put32(header + 42, 3780);

  // Written under a temporary name beside the target, then renamed over it, so that a
  // failure never leaves a half-written overview behind.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(SystemMessage(errno));
  ::fchmod(fd, 0644);  // mkstemp makes it private; an overview is an ordinary file

  // Rows bottom-up, a few at a time per write.
  bool ok = WriteAll(fd, header, sizeof header);
  const int rowsPerWrite = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / rowBytes));
  std::vector<std::uint8_t> chunk(rowBytes * static_cast<std::size_t>(rowsPerWrite), 0);
  for (int y = bitmap.height - 1; ok && y >= 0;) {
    std::uint8_t* out = chunk.data();
    int rows = 0;
    for (; rows < rowsPerWrite && y >= 0; ++rows, --y) {
      std::uint8_t* p = out + rowBytes * static_cast<std::size_t>(rows);
      for (int x = 0; x < bitmap.width; ++x) {
        const Pixel px = bitmap.at(x, y);
        *p++ = Blue(px);
        *p++ = Green(px);
        *p++ = Red(px);
      }
    }
    ok = WriteAll(fd, chunk.data(), rowBytes * static_cast<std::size_t>(rows));
  }
  int savedErrno = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(SystemMessage(savedErrno));
  }
  return true;
}

}  // namespace gdi
