// SPDX-License-Identifier: MIT
// Opening a chart file for a reader that keeps it between calls, and telling whether a
// later call names the same file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "codes.h"
#include "system.h"

namespace zarn {

// What makes a file the same file as before: replaced, rewritten or touched, it differs.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Opens `path` for reading when it is a regular file (what is not, a FIFO among them, is
// refused without being opened) and gives its descriptor, which the caller closes, and
// its identity. ZR_EARGUMENT for an empty path or one with a NUL; ZR_EOPEN when it
// cannot be opened.
inline Code OpenIdentified(const std::string& path, int& fd, FileIdentity& identity) {
  fd = -1;
  identity = {};
  if (path.empty() || path.find('\0') != std::string::npos) return ZR_EARGUMENT;
  const int opened = platform::OpenRegularFile(path);
  if (opened < 0) return ZR_EOPEN;
  struct stat st {};
  if (::fstat(opened, &st) != 0) {
    ::close(opened);
    return ZR_EOPEN;
  }
  fd = opened;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.mtimeSeconds = st.st_mtim.tv_sec;
  identity.mtimeNanoseconds = st.st_mtim.tv_nsec;
  return kOk;
}

// What a thread keeps between calls of a reader: the decoder of the file it read last
// and that file's identity, so that the next call on the same file goes on from there.
template <typename Decoder>
struct KeptFile {
  FileIdentity identity;
  std::unique_ptr<Decoder> decoder;
};
template <typename Decoder>
KeptFile<Decoder>& ThreadKept() {
  thread_local KeptFile<Decoder> kept;
  return kept;
}

}  // namespace zarn
