// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pcx {
namespace {

// Turns an errno value into the C library's message for it; used for every failure text below.
std::string errnoText(int err) { return std::strerror(err); }

// Unique within this process and, through the pid, across processes writing the same
// directory.
std::string temporaryPathFor(const std::string& path) {
  // Static and atomic, so concurrent calls within one process each get a different suffix.
  static std::atomic<unsigned> counter{0};
  const auto slash = path.find_last_of('/');
  // The temporary goes in the target's own directory, so the rename below never has to cross file
  // systems; a path without '/' puts it in the current directory, e.g. "out.pcx" becomes
  // ".out.pcx.tmp<pid>_0".
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".tmp" + std::to_string(::getpid()) + "_" +
         std::to_string(counter.fetch_add(1));
}

// Loops because write may accept fewer bytes than asked; EINTR is retried and any other error
// stops the loop with errno saved in err.
bool writeAll(int fd, std::span<const std::uint8_t> bytes, int& err) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return Status::failure("empty file name");
  const std::string tmp = temporaryPathFor(path);
  // O_EXCL makes the open fail rather than reuse a file that already has this name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Status::failure("cannot create " + tmp + ": " + errnoText(errno));

  int err = 0;
  const bool written = writeAll(fd, bytes, err);
  // A close error is recorded only when the writes succeeded, so the first error seen is the one
  // reported.
  if (::close(fd) != 0 && written) err = errno;
  if (!written || err != 0) {
    ::unlink(tmp.c_str());
    return Status::failure("cannot write " + tmp + ": " + errnoText(err));
  }
  // rename replaces the target in one step; if it fails the temporary is removed and nothing is
  // left behind.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return Status::failure("cannot rename " + tmp + " to " + path + ": " + errnoText(err));
  }
  return Status::success();
}

}  // namespace pcx
