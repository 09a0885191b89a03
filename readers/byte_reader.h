// SPDX-License-Identifier: MIT
// A bounds-checked reader of little- and big-endian fields, over bytes in memory or
// over a file. Every read either delivers all the bytes asked for or fails: a read that
// would pass the end fails without moving, returns false and records ZR_ETRUNCATED
// (ZR_EOPEN when the system reports an error), never a zero.
//
// Over a file the reader keeps one buffer and fills it with pread: small files arrive
// in one system call, large ones are read only where the decoder looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codes.h"

namespace zarn {

class ByteReader {
 public:
  // Reads bytes that the caller keeps alive for the reader's life.
  explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept;
  // Reads nothing until Open succeeds.
  ByteReader() noexcept = default;
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Opens a regular file for reading, retrying with a case-insensitive match of each
  // name (platform::ResolveCaseInsensitive) when the exact path does not exist.
  // Anything else (a directory, FIFO, device or socket) is refused at once, never
  // waited on. kOk, ZR_EARGUMENT for an empty path, or ZR_EOPEN (with the errno in
  // `sysError`).
  Code Open(const std::string& path);

  std::uint64_t size() const { return size_; }
  std::uint64_t offset() const { return pos_; }
  std::uint64_t remaining() const { return size_ - pos_; }
  // The code of the first failed read (kOk while none failed) and, for ZR_EOPEN, the
  // errno behind it.
  Code error() const { return error_; }
  int sysError() const { return sysError_; }

  [[nodiscard]] bool Seek(std::uint64_t offset);
  [[nodiscard]] bool Skip(std::uint64_t count);
  [[nodiscard]] bool U8(std::uint8_t& value);
  [[nodiscard]] bool U16LE(std::uint16_t& value);
  [[nodiscard]] bool U16BE(std::uint16_t& value);
  [[nodiscard]] bool U32LE(std::uint32_t& value);
  [[nodiscard]] bool U32BE(std::uint32_t& value);
  // Copies the next dest.size() bytes.
  [[nodiscard]] bool Read(std::span<std::uint8_t> dest);
  // The next `count` bytes in place, valid until the next call on the reader.
  [[nodiscard]] bool View(std::size_t count, std::span<const std::uint8_t>& out);
  // The next bytes in place, at least one and at most `maxCount`: as many as are at
  // hand without copying (all of them from memory, a buffer's worth from a file).
  [[nodiscard]] bool ViewSome(std::uint64_t maxCount, std::span<const std::uint8_t>& out);

 private:
  // Makes [pos_, pos_ + count) available at data_ + (pos_ - base_); false when that
  // passes the end or the file cannot be read.
  bool Ensure(std::size_t count);
  bool Fail(Code code, int sysError = 0);
  void Close();
  void Reset();

  const std::uint8_t* data_ = nullptr;  // bytes [base_, base_ + have_) of the source
  std::uint64_t base_ = 0;
  std::size_t have_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  Code error_ = kOk;
  int sysError_ = 0;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;  // file mode only
};

// The next `limit` bytes of a reader (by default all it has left) as one stream, drawn a
// buffer at a time without copying, for decoders that take a byte or a few at a time.
// Nothing else may move the reader while the stream is in use. A read past the limit
// or the file's end fails; the reader's error() tells whether the file could not be
// read. Decoders of run-length data derive from it and read [p_, end_) directly in
// their inner loops.
class ByteStream {
 public:
  explicit ByteStream(ByteReader& in) : ByteStream(in, in.remaining()) {}
  ByteStream(ByteReader& in, std::uint64_t limit) : in_(in), limit_(limit), left_(limit) {}

  [[nodiscard]] bool Next(std::uint8_t& b) {
    if (p_ == end_ && !Refill()) return false;
    b = *p_++;
    return true;
  }
  // The next n bytes, copied to dest, or passed over when dest is null.
  [[nodiscard]] bool Take(std::uint8_t* dest, std::size_t n);
  // Bytes of the stream taken so far.
  std::uint64_t consumed() const {
    return limit_ - left_ - static_cast<std::uint64_t>(end_ - p_);
  }

 protected:
  // The next piece of the stream in [p_, end_); false at its end.
  bool Refill();

  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;

 private:
  ByteReader& in_;
  const std::uint64_t limit_;
  std::uint64_t left_;
};

}  // namespace zarn
