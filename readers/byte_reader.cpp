// SPDX-License-Identifier: MIT
#include "byte_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system.h"

namespace zarn {
namespace {

// Bytes fetched at a time from a file when the decoder asks for fewer.
constexpr std::size_t kChunk = std::size_t{64} << 10;

}  // namespace

ByteReader::ByteReader(std::span<const std::uint8_t> bytes) noexcept
    : data_(bytes.data()), have_(bytes.size()), size_(bytes.size()) {}

ByteReader::~ByteReader() { Close(); }

void ByteReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ByteReader::Reset() {
  Close();
  data_ = nullptr;
  base_ = 0;
  have_ = 0;
  size_ = 0;
  pos_ = 0;
  error_ = kOk;
  sysError_ = 0;
  buffer_ = {};
}

Code ByteReader::Open(const std::string& path) {
  Reset();
  if (path.empty() || path.find('\0') != std::string::npos) return error_ = ZR_EARGUMENT;
  // Only a regular file is opened: a FIFO nobody writes to would hold the read.
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) {
    sysError_ = errno;
    return error_ = ZR_EOPEN;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    sysError_ = errno;
    ::close(fd);
    return error_ = ZR_EOPEN;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  data_ = nullptr;
  return kOk;
}

bool ByteReader::Fail(Code code, int sysError) {
  if (error_ == kOk) {
    error_ = code;
    sysError_ = sysError;
  }
  return false;
}

bool ByteReader::Ensure(std::size_t count) {
  if (count > size_ - pos_) return Fail(ZR_ETRUNCATED);
  if (pos_ >= base_ && pos_ - base_ + count <= have_) return true;
  if (fd_ < 0) return Fail(ZR_ETRUNCATED);  // memory mode covers all of size_

  const std::size_t want =
      std::max(count, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size_ - pos_)));
  if (buffer_.size() < want) buffer_.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got,
                              static_cast<off_t>(pos_ + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      have_ = 0;
      return Fail(ZR_EOPEN, errno);
    }
    if (n == 0) break;  // the file shrank since it was opened
    got += static_cast<std::size_t>(n);
  }
  data_ = buffer_.data();
  base_ = pos_;
  have_ = got;
  if (got < count) return Fail(ZR_ETRUNCATED);
  return true;
}

bool ByteReader::Seek(std::uint64_t offset) {
  if (offset > size_) return Fail(ZR_ETRUNCATED);
  pos_ = offset;
  return true;
}

bool ByteReader::Skip(std::uint64_t count) {
  if (count > size_ - pos_) return Fail(ZR_ETRUNCATED);
  pos_ += count;
  return true;
}

bool ByteReader::Read(std::span<std::uint8_t> dest) {
  std::span<const std::uint8_t> view;
  if (!View(dest.size(), view)) return false;
  if (!view.empty()) std::memcpy(dest.data(), view.data(), view.size());
  return true;
}

bool ByteReader::View(std::size_t count, std::span<const std::uint8_t>& out) {
  if (!Ensure(count)) return false;
  out = {data_ + (pos_ - base_), count};
  pos_ += count;
  return true;
}

bool ByteReader::ViewSome(std::uint64_t maxCount, std::span<const std::uint8_t>& out) {
  const std::uint64_t limit = std::min(maxCount, size_ - pos_);
  if (limit == 0) return Fail(ZR_ETRUNCATED);
  const bool buffered = pos_ >= base_ && pos_ - base_ < have_;
  if (!buffered && !Ensure(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kChunk))))
    return false;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, have_ - (pos_ - base_)));
  out = {data_ + (pos_ - base_), count};
  pos_ += count;
  return true;
}

bool ByteReader::U8(std::uint8_t& value) {
  if (!Ensure(1)) return false;
  value = data_[pos_ - base_];
  ++pos_;
  return true;
}

bool ByteReader::U16LE(std::uint16_t& value) {
  if (!Ensure(2)) return false;
  const std::uint8_t* p = data_ + (pos_ - base_);
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  pos_ += 2;
  return true;
}

bool ByteReader::U16BE(std::uint16_t& value) {
  if (!Ensure(2)) return false;
  const std::uint8_t* p = data_ + (pos_ - base_);
  value = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  pos_ += 2;
  return true;
}

bool ByteReader::U32LE(std::uint32_t& value) {
  if (!Ensure(4)) return false;
  const std::uint8_t* p = data_ + (pos_ - base_);
  value = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
          (std::uint32_t{p[3]} << 24);
  pos_ += 4;
  return true;
}

bool ByteReader::U32BE(std::uint32_t& value) {
  if (!Ensure(4)) return false;
  const std::uint8_t* p = data_ + (pos_ - base_);
  value = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
          (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  pos_ += 4;
  return true;
}

bool ByteStream::Refill() {
  std::span<const std::uint8_t> piece;
  if (left_ == 0 || !in_.ViewSome(left_, piece)) return false;
  left_ -= piece.size();
  p_ = piece.data();
  end_ = p_ + piece.size();
  return true;
}

bool ByteStream::Take(std::uint8_t* dest, std::size_t n) {
  while (n > 0) {
    if (p_ == end_ && !Refill()) return false;
    const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    if (dest != nullptr) {
      std::memcpy(dest, p_, k);
      dest += k;
    }
    p_ += k;
    n -= k;
  }
  return true;
}

}  // namespace zarn
