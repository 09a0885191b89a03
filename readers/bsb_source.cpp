// SPDX-License-Identifier: MIT
#include "bsb_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system.h"

namespace zarn::bsb {
namespace {

// Bytes fetched at a time when the caller does not say how many it needs, and the most
// fetched at once when it does: a band of a large chart arrives in a few calls.
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kLargestRead = std::size_t{4} << 20;

}  // namespace

Code MemorySource::Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) {
  got = 0;
  if (offset >= bytes_.size()) return kOk;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), bytes_.size() - offset));
  std::memcpy(dest.data(), bytes_.data() + offset, got);
  return kOk;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Code FileSource::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  identity_ = {};
  return OpenIdentified(path, fd_, identity_);
}

Code FileSource::Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return ZR_EOPEN;
  while (got < dest.size() && offset + got < identity_.size) {
    const ssize_t n = ::pread(fd_, dest.data() + got, dest.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ZR_EOPEN;
    }
    if (n == 0) break;  // the file shrank since it was opened: its end came early
    got += static_cast<std::size_t>(n);
  }
  return kOk;
}

void Cursor::Seek(std::uint64_t offset) {
  error_ = kOk;
  if (data_ != nullptr && offset >= base_ && offset - base_ <= have_) {
    // Within what is buffered: move there without reading.
    p = data_ + (offset - base_);
    end = data_ + std::min(have_, limit_ > base_ ? limit_ - base_ : 0);
    if (p > end) end = p;
    return;
  }
  data_ = p = end = nullptr;
  base_ = offset;
  have_ = 0;
}

void Cursor::SetLimit(std::uint64_t limit) {
  limit_ = limit;
  if (data_ == nullptr) return;
  const std::uint64_t allowed = limit > base_ ? limit - base_ : 0;
  end = data_ + std::min(have_, allowed);
  if (p > end) end = p;
}

bool Cursor::Refill() {
  const std::uint64_t at = offset();
  const std::uint64_t size = std::min(source_->size(), limit_);
  // Bytes still buffered past `end` (cut off by a limit since lifted) are used first.
  if (data_ != nullptr && at < base_ + have_ && at < size) {
    end = data_ + std::min(have_, size - base_);
    return p < end;
  }
  if (at >= size) {
    if (error_ == kOk) error_ = ZR_ETRUNCATED;
    return false;
  }
  const std::uint64_t wanted = std::clamp<std::uint64_t>(expect_, kChunk, kLargestRead);
  const std::size_t count = static_cast<std::size_t>(std::min(wanted, source_->size() - at));
  if (buffer_.size() < count) buffer_.resize(count);
  std::size_t got = 0;
  const Code code = source_->Read(at, {buffer_.data(), count}, got);
  data_ = p = buffer_.data();
  base_ = at;
  have_ = code == kOk ? got : 0;
  end = data_ + std::min<std::uint64_t>(have_, size - at);
  // What was asked for has arrived; later refills fetch chunks unless told otherwise.
  expect_ = expect_ > got ? expect_ - got : 0;
  if (code != kOk) {
    error_ = code;
    return false;
  }
  if (p == end) {
    if (error_ == kOk) error_ = ZR_ETRUNCATED;
    return false;
  }
  return true;
}

}  // namespace zarn::bsb
