// SPDX-License-Identifier: MIT
// Where a chart's bytes come from, and a buffered cursor over them for the row decoder.
//
// A Source reads at any offset: bytes in memory (tests, the fuzzer) or a file through
// pread, which also tells the file's identity so that a cache can tell whether the file
// it decoded is still the one on disk. A Cursor walks forwards through a Source a buffer
// at a time; its reads past the end fail (ZR_ETRUNCATED) and never yield a zero.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codes.h"
#include "file_identity.h"

namespace zarn::bsb {

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Copies the bytes at [offset, offset + dest.size()), fewer when the source ends
  // first; `got` says how many. kOk, or ZR_EOPEN when the system cannot read the file.
  virtual Code Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) = 0;
};

class MemorySource final : public Source {
 public:
  // The caller keeps the bytes alive for the source's life.
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Code Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public Source {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens a regular file, matching names without regard to letter case when the exact
  // path does not exist (platform::OpenRegularFile). kOk, ZR_EARGUMENT for an empty
  // path, or ZR_EOPEN.
  Code Open(const std::string& path);
  const FileIdentity& identity() const { return identity_; }
  std::uint64_t size() const override { return identity_.size; }
  Code Read(std::uint64_t offset, std::span<std::uint8_t> dest, std::size_t& got) override;

 private:
  int fd_ = -1;
  FileIdentity identity_;
};

// Reads forwards from an offset of a Source. The decoder's hot loop takes bytes straight
// from [p, end) and calls Refill when it runs dry; everything else goes through Next.
// What was read stays buffered across Seek and Attach, so that a band that ends where
// the next one starts costs no second read of the bytes between.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(Source& source) : source_(&source) {}
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  Cursor(Cursor&&) = default;
  Cursor& operator=(Cursor&&) = default;

  // Reads from `source` from now on, which holds the same bytes as the one before (if
  // any): what is buffered stays valid.
  void Attach(Source& source) { source_ = &source; }

  // Moves to `offset`; `expect` is how many bytes the caller is about to read, so that
  // one system call fetches them (at least a chunk is read in any case). Without it,
  // what the caller said before still holds.
  void Seek(std::uint64_t offset, std::uint64_t expect) {
    expect_ = expect;
    Seek(offset);
  }
  void Seek(std::uint64_t offset);
  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(p - data_); }
  std::uint64_t size() const { return source_->size(); }
  // Reads stop before `limit` as they stop at the end of the source (error() is then
  // ZR_ETRUNCATED); NoLimit lifts it. The limit lies at or after the current offset.
  static constexpr std::uint64_t NoLimit = ~std::uint64_t{0};
  void SetLimit(std::uint64_t limit);

  // The next byte; false at the end of the source (error() is then ZR_ETRUNCATED) or
  // when it cannot be read (ZR_EOPEN).
  bool Next(std::uint8_t& byte) {
    if (p == end && !Refill()) return false;
    byte = *p++;
    return true;
  }
  // Makes at least one byte available at p; false at the end or on a read error.
  bool Refill();
  Code error() const { return error_; }

  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;

 private:
  Source* source_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* data_ = nullptr;  // the byte at offset base_
  std::uint64_t base_ = 0;
  std::uint64_t have_ = 0;              // bytes buffered from base_
  std::uint64_t expect_ = 0;
  std::uint64_t limit_ = NoLimit;
  Code error_ = kOk;
};

}  // namespace zarn::bsb
