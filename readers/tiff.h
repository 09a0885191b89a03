// SPDX-License-Identifier: MIT
// TIFF images, read a window at a time through libtiff.
//
// Only the first image of a file (IFD 0) is read; a BigTIFF is read like a TIFF. Blocks
// may be strips or tiles, the planes contiguous or separate, and any compression the
// system's libtiff decodes (none, LZW, PackBits, Deflate, JPEG, CCITT fax, ...).
// Samples must be unsigned integers. Layouts read directly:
//   palette                1 to 8 bits: an Indexed8 bitmap of the file's values, with
//                          the colour map. Each 16-bit entry becomes its high byte,
//                          except in a map whose entries are all below 256, which its
//                          writer filled with 8-bit values: those are taken as they are.
//   MinIsBlack, MinIsWhite 1 to 8 bits, or 16 (taken by their high byte): Indexed8 of
//                          the values, with a grey ramp from black to white (from white
//                          to black for MinIsWhite). A 1-bit image is a bilevel one.
//   RGB                    8 or 16 bits (by their high byte): Rgb32.
//   YCbCr with JPEG        turned into RGB by libjpeg (libtiff's JPEGCOLORMODE_RGB),
//                          contiguous planes only: Rgb32.
// Samples past the ones the photometric needs (alpha, other extra samples) are ignored.
// Every other layout that libtiff's RGBA interface reads (CMYK, YCbCr without JPEG, CIE
// L*a*b*, LogLuv, ...) comes through that interface as Rgb32. The rest (signed or
// floating-point samples, a palette of more than 8 bits, RGB of other depths, ...) is
// ZR_EUNSUPPORTED. The Orientation tag is not looked at by the direct layouts: row 0
// is the top row, as GDAL shows it.
//
// A window is a bitmap of exactly its size; what lies outside the image is white. An
// Rgb32 window uses gdi::White. An Indexed8 window uses a palette entry that is white:
// 255 when the file's values stay below it; else an entry of the colour map that is
// white already; else an entry that no pixel of the window uses, made white: the last
// entry that repeats an earlier colour (255 when none does) unless the window uses it,
// then the first entry it does not use. A window that reaches outside the image and
// holds all 256 values, none of them white, comes as Rgb32. A window wholly outside
// the image is all white, not an error.
//
// How a window is read. Only the blocks that cross it are decoded:
//   strips  row by row (libtiff's scanline interface), each strip from its first row,
//           since its rows hang together; rows above the window in its top strip are
//           decoded and dropped. The reading goes on where the last window stopped when
//           the next window starts below it in the same strip. 8-bit values whose rows
//           lie wholly inside the window are decoded straight into the bitmap's rows.
//   tiles   one at a time into a buffer, each tile's part of the window copied out.
//   planes  separate planes are read one after the other (red, green, blue).
//   RGBA    the layouts of libtiff's RGBA interface: the window's part of the image in
//           one TIFFRGBAImageGet, which decodes the blocks crossing it.
// A window that needs kParallelBytes of decoding or more and spans more than one strip
// or row of tiles is split at the block boundary nearest its middle: the calling
// thread decodes the top part while a helper thread, with a second libtiff handle on
// the same file, decodes the bottom part. Both write into the same bitmap, each its
// own rows. The result and the code do not depend on the split.
//
// Codes:
//   ZR_EARGUMENT     w or h below 1; an empty path.
//   ZR_EOPEN         the file cannot be opened or read; what is not a regular file (a
//                    FIFO, a device, a directory) is refused without being opened.
//   ZR_EFORMAT       the file does not start with a TIFF or BigTIFF signature.
//   ZR_ETRUNCATED    the file ends in its header or directory, or before the end of a
//                    block the window needs.
//   ZR_ECORRUPT      libtiff refuses the directory, or fails to decode a block the
//                    window needs; a size of 0.
//   ZR_EUNSUPPORTED  a layout not read (above).
//   ZR_ETOOLARGE     a window past gdi's limits (gdi::MaxBitmapSide, MaxBitmapBytes);
//                    a decoded row past kMaxRowBytes; a tile (or, through the RGBA
//                    interface, a strip) past kMaxBlockBytes.
//   ZR_ENOMEM        memory ran out.
// A window whose blocks all decode is read, whatever is wrong elsewhere in the file.
//
// Memory: besides the bitmap, one decoded row (strips) or one tile for each handle, and
// for a file a buffer of kReadAhead bytes, through which its strips are read ahead;
// the RGBA interface needs a buffer of the window's part of the image. libtiff's own
// allocations are capped at kMaxLibraryAllocation each, and it reads a strip's bytes
// only as far as the file has them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "codes.h"
#include "gdi/gdi.h"

namespace zarn::tiff {

inline constexpr std::uint64_t kMaxRowBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxBlockBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxLibraryAllocation = std::uint64_t{256} << 20;
inline constexpr std::size_t kReadAhead = std::size_t{256} << 10;
// Decoded bytes (whole rows of the file, all planes) from which a window is split
// between two threads: half a millisecond of LZW decoding or so, ten times what starting
// and joining a thread costs.
inline constexpr std::uint64_t kParallelBytes = std::uint64_t{512} << 10;

// How the pixels come out.
enum class Kind : std::uint8_t {
  Indexed,  // palette, MinIsBlack, MinIsWhite: Indexed8
  Rgb,      // RGB, YCbCr in JPEG: Rgb32
  Rgba,     // through libtiff's RGBA interface: Rgb32
};

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 0;     // a sample
  std::uint16_t samples = 0;  // a pixel, extra samples included
  std::uint16_t photometric = 0;
  std::uint16_t compression = 0;
  bool separate = false;  // planes
  bool tiled = false;
  std::uint32_t blockWidth = 0;   // a tile's; a strip's is the image's width
  std::uint32_t blockHeight = 0;  // a tile's; the rows of a strip (at most the height)
  std::uint64_t rowBytes = 0;     // a decoded row of a strip or tile, of one plane if separate
  std::uint64_t blockBytes = 0;   // a decoded tile; Rgba strips: a strip; else rowBytes
  Kind kind = Kind::Indexed;
  int colours = 0;  // Indexed: how many values the samples can take, at most 256
  std::array<gdi::Pixel, 256> palette{};  // Indexed: entries past `colours` are black
  int white = -1;   // Indexed: the palette entry the margins get, -1 when none is white
  int spare = 255;  // Indexed without white: the entry to make white when no pixel uses it
};

// One TIFF image and the libtiff handles that read it. Used by one thread at a time;
// the helper thread of a split window works only while ReadWindow runs.
class Image {
 public:
  Image();
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Opens the first image of a TIFF held in memory, which the caller keeps alive and
  // unchanged for the Image's life. kOk or a code above.
  Code Open(std::span<const std::uint8_t> bytes);
  // The same for an open regular file, which the Image owns from now on, whether the
  // opening succeeds or not. Its size is taken now; the file must not change after.
  Code Open(int fd);

  const Layout& layout() const { return layout_; }

  // The w x h window whose top-left corner is at (x, y) of the image. kOk with the
  // bitmap in `out`, or a code above. After a failure the Image is still usable.
  Code ReadWindow(int x, int y, int w, int h, std::unique_ptr<gdi::Bitmap>& out);

  // Windows needing at least `bytes` of decoding are split between two threads (0:
  // every window that spans two blocks; UINT64_MAX: none). The default is
  // kParallelBytes on a machine with more than one processor, else none.
  void SetParallelBytes(std::uint64_t bytes) { parallelBytes_ = bytes; }

  // libtiff's first error message of the last Open or ReadWindow that failed (tests).
  const std::string& message() const { return message_; }

 private:
  struct Handle;
  // A rectangle of the image, [left, right) x [top, bottom).
  struct Rect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
  };
  // Where decoded rows go: the bitmap of the window whose corner is at (x, y), and the
  // white its margins beside the image get (an Indexed8 palette entry).
  struct Target {
    gdi::Bitmap& bitmap;
    int x, y;
    int white;
    bool provisional;              // `white` is the spare entry...
    std::atomic<bool>* spareUsed;  // ...until a decoded row turns out to use it
  };
  static constexpr std::uint32_t kNoStrile = 0xFFFFFFFFu;
  Code OpenSource(const std::uint8_t* memory, int fd, std::uint64_t size);
  Code OpenHandle(Handle& handle);
  Code ReadLayout();
  Code Decode(const Rect& inside, const Target& target);
  Code DecodeRows(Handle& handle, const Rect& part, const Target& target,
                  const std::atomic<bool>* stop);
  Code DecodeRgba(const Rect& inside, const Target& target);
  bool EnsureHelper();
  Code Fail(Handle& handle, std::uint32_t strile);

  std::unique_ptr<Handle> main_;
  std::unique_ptr<Handle> helper_;  // opened for the first split window
  bool helperFailed_ = false;
  Code reopenCode_ = kOk;  // not kOk: the handles could not be opened again after a failure
  std::string message_;
  const std::uint8_t* memory_ = nullptr;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  Layout layout_;
  std::uint64_t parallelBytes_;
};

// The w x h window at (x, y) of the TIFF file `path`, read as Image::ReadWindow reads
// it. Names are matched as platform::OpenRegularFile matches them. Each thread keeps
// the image it read last, with its libtiff handles, known by the file's device, inode,
// size and modification time: the strips of one chart share one reading of its
// directory, and a file that was replaced or rewritten is read afresh.
Code ReadTifWindow(const std::string& path, int x, int y, int w, int h,
                   std::unique_ptr<gdi::Bitmap>& out);

}  // namespace zarn::tiff
