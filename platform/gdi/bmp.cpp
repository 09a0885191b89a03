// SPDX-License-Identifier: MIT
// Saving a bitmap as a 24-bit uncompressed Windows bitmap file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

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

// The header and rows of the file, bottom-up, a few rows at a time per write. 0 or
// the errno of the failed write.
int WriteBmp(int fd, const Bitmap& bitmap, const std::uint8_t (&header)[54],
             std::size_t rowBytes) {
  if (!WriteAll(fd, header, sizeof header)) return errno;
  const int rowsPerWrite = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / rowBytes));
  std::vector<std::uint8_t> chunk(rowBytes * static_cast<std::size_t>(rowsPerWrite), 0);
  for (int y = bitmap.height - 1; y >= 0;) {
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
    if (!WriteAll(fd, chunk.data(), rowBytes * static_cast<std::size_t>(rows))) return errno;
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path that symbolic links starting at `path` lead to, followed as the system would
// follow them when opening it; the last name need not exist (a dangling link names the
// file to create). Empty with `err` set when a link cannot be read or they loop.
std::string FollowLinks(std::string path, int& err) {
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      err = errno;
      return {};
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return {};
    }
    const std::string next(target.data(), static_cast<std::size_t>(n));
    // Relative to the link's own directory, spelled as given, so that ".." after a linked
    // directory means what it means to the system.
    path = !next.empty() && next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  err = ELOOP;
  return {};
}

// A new file beside `target` under an unused name, opened for writing: 0 or an errno.
// `mode` goes through the umask as for any new file.
int CreateBeside(const std::string& target, mode_t mode, std::string& name, int& fd) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives a new file the owner and group of the file it replaces, as far as the system
// lets us: without privilege only the group may change, and only to one of our own.
// Done before the permission bits, since a change of owner clears the set-id bits.
void KeepOwner(int fd, const struct stat& existing) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  if (now.st_uid == existing.st_uid && now.st_gid == existing.st_gid) return;
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && now.st_gid != existing.st_gid &&
      ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
    // Neither: the new file stays ours, in our group.
  }
}

// Replaces (or creates) the regular file `target` with the bitmap, through a temporary
// file renamed over it: readers see the old file or the new one, never half of one.
// An existing file keeps its owner where the system allows and its permission bits.
int ReplaceRegular(const std::string& target, const struct stat* existing, const Bitmap& bitmap,
                   const std::uint8_t (&header)[54], std::size_t rowBytes) {
  std::string temp;
  int fd = -1;
  const mode_t mode = existing ? existing->st_mode & 0777 : 0666;
  if (const int err = CreateBeside(target, mode, temp, fd)) return err;
  int err = 0;
  if (existing) {
    KeepOwner(fd, *existing);
    if (::fchmod(fd, existing->st_mode & 07777) != 0) err = errno;
  }
  if (err == 0) err = WriteBmp(fd, bitmap, header, rowBytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

// Writes straight into something that is not a regular file (a FIFO, a terminal,
// /dev/null): it cannot be renamed over without ceasing to be what it is. A regular
// file written this way is truncated first.
int WriteInPlace(const std::string& path, bool regular, const Bitmap& bitmap,
                 const std::uint8_t (&header)[54], std::size_t rowBytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_TRUNC : 0));
  if (fd < 0) return errno;
  int err = WriteBmp(fd, bitmap, header, rowBytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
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

  // What the path is decides how it is written: saving puts a picture at the path and
  // leaves the path what it was (a link stays a link, a FIFO a FIFO, a file keeps its
  // permissions).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(SystemMessage(errno));
    // Nothing there yet, or a link to a file still to be made: create the file.
    int err = 0;
    const std::string target = FollowLinks(path, err);
    if (target.empty()) return fail(SystemMessage(err));
    err = ReplaceRegular(target, nullptr, bitmap, header, rowBytes);
    return err == 0 || fail(SystemMessage(err));
  }
  if (S_ISDIR(st.st_mode)) return fail(SystemMessage(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    const int err = WriteInPlace(path, false, bitmap, header, rowBytes);
    return err == 0 || fail(SystemMessage(err));
  }
  // A regular file, perhaps behind links: replace the file the links lead to. A path
  // whose links the system resolves in its own way (/proc/self/fd/N, /dev/stdout) and
  // that leads elsewhere by name is written in place.
  int err = 0;
  const std::string target = FollowLinks(path, err);
  struct stat at {};
  if (target.empty() || ::stat(target.c_str(), &at) != 0 || at.st_dev != st.st_dev ||
      at.st_ino != st.st_ino) {
    err = WriteInPlace(path, true, bitmap, header, rowBytes);
  } else {
    err = ReplaceRegular(target, &st, bitmap, header, rowBytes);
  }
  return err == 0 || fail(SystemMessage(err));
}

}  // namespace gdi
