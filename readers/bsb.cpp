// SPDX-License-Identifier: MIT
#include "bsb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace zarn::bsb {
namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
// Bytes tried between the first Ctrl-Z and the pair 0x1A 0x00 (GDAL tries as many: a few
// writers leave line ends or a second Ctrl-Z there).
constexpr int kMaxJunk = 100;
// Where NO1 files give themselves away: "NOS/" with every byte shifted by 9.
constexpr std::string_view kNo1Mark = "WX\\8";
constexpr std::size_t kNo1Window = 1000;
// A run's count, and a row number, larger than this is corrupt.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kTextChunk = std::size_t{64} << 10;

// ---------------------------------------------------------------------------------
// The header text.

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The bytes before the first Ctrl-Z, read up to kMaxHeaderBytes.
struct HeaderText {
  std::string text;
  bool ended = false;         // a Ctrl-Z was found...
  std::uint64_t ctrlZ = 0;    // ...here
};

Code ReadHeaderText(Source& source, HeaderText& out) {
  const std::uint64_t limit = std::min<std::uint64_t>(source.size(), kMaxHeaderBytes);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(limit, kTextChunk)));
  std::uint64_t offset = 0;
  while (offset < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - offset));
    std::size_t got = 0;
    if (const Code code = source.Read(offset, {chunk.data(), want}, got); code != kOk) return code;
    if (got == 0) break;
    const auto* begin = chunk.data();
    const auto* stop = std::find(begin, begin + got, kCtrlZ);
    out.text.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
    if (stop != begin + got) {
      out.ended = true;
      out.ctrlZ = offset + static_cast<std::uint64_t>(stop - begin);
      return kOk;
    }
    offset += got;
  }
  return kOk;
}

// The text as logical lines: a line break is CR or LF, with one more CR or LF after it
// taken into the same break; a line starting with blanks continues the one before it,
// joined by a comma.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  const auto blank = [&](std::size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '\t');
  };
  while (i < text.size()) {
    const char c = text[i++];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (blank(i)) {
      while (blank(i)) ++i;
      line += ',';
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A record's fields: the text after "XXX/", split at ',' and '=', empty ones dropped.
std::vector<std::string_view> Fields(std::string_view body) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != ',' && body[i] != '=') continue;
    if (i > start) fields.push_back(body.substr(start, i - start));
    start = i + 1;
  }
  return fields;
}

// A field's leading number, as C's atoi reads it (blanks, a sign, digits; 0 when there
// are none), held within +-2^40 so that nothing overflows.
std::int64_t LeadingNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (field[i] - '0'), std::int64_t{1} << 40);
  return negative ? -value : value;
}

// Index of the field "RA" (any case), or -1.
int FindRa(const std::vector<std::string_view>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (EqualNoCase(fields[i], "RA")) return static_cast<int>(i);
  return -1;
}

struct ParsedText {
  bool sizeRecord = false;  // a BSB/ or NOS/ record was seen
  bool colours = false;     // an RGB/ record was seen
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool nosForm = false;
  std::array<std::array<std::uint8_t, 3>, 128> rgb{};
  std::array<bool, 128> defined{};
};

// Reads the records that matter here. A bad one does not stop the reading, so that a
// file without any BSB/ or NOS/ record is still told apart; the first problem is returned.
Code ParseRecords(std::string_view text, ParsedText& out) {
  Code problem = kOk;
  const auto fail = [&](Code code) {
    if (problem == kOk) problem = code;
  };
  for (const std::string& line : LogicalLines(text)) {
    if (line.size() < 4 || line[3] != '/') continue;
    const std::string_view name = std::string_view(line).substr(0, 3);
    const bool kap = EqualNoCase(name, "BSB"), nos = EqualNoCase(name, "NOS");
    if (!kap && !nos && !EqualNoCase(name, "RGB")) continue;
    const auto fields = Fields(std::string_view(line).substr(4));
    if (kap || nos) {
      // The size: RA=<width>,<height> in the KAP form; RA=<x0>,<y0>,<x1>,<y1> in the
      // NOS form, where the right and bottom extents are the width and the height.
      out.sizeRecord = true;
      out.nosForm = nos;
      const int ra = FindRa(fields);
      const int skip = nos ? 2 : 0;
      if (ra < 0 || static_cast<std::size_t>(ra + skip + 2) >= fields.size()) {
        fail(ZR_ECORRUPT);
        continue;
      }
      out.width = LeadingNumber(fields[ra + skip + 1]);
      out.height = LeadingNumber(fields[ra + skip + 2]);
    } else if (fields.size() >= 4) {
      const std::int64_t index = LeadingNumber(fields[0]);
      if (index < 0 || index > 128) {
        fail(ZR_ECORRUPT);
        continue;
      }
      out.colours = true;
      if (index == 0 || index == 128) continue;  // no pixel can have these indices
      for (int c = 0; c < 3; ++c)
        out.rgb[index][c] = static_cast<std::uint8_t>(LeadingNumber(fields[1 + c]));
      out.defined[index] = true;
    }
  }
  return problem;
}

// ---------------------------------------------------------------------------------
// Rows.

// How a run byte splits at this depth.
struct RunLayout {
  int width = 0;
  int shift = 0;                 // of the colour index
  std::uint8_t valueMask = 0;
  std::uint8_t countMask = 0;
};

RunLayout LayoutFor(const Header& h) {
  RunLayout g;
  g.width = h.width;
  g.shift = 7 - h.depth;
  g.valueMask = static_cast<std::uint8_t>(((1u << h.depth) - 1) << g.shift);
  g.countMask = static_cast<std::uint8_t>((1u << g.shift) - 1);
  return g;
}

// A row number at the cursor: 7 bits a byte, most significant first. Unless row 0 is
// sought, 0x00 bytes before it are skipped (some writers leave stray ones between rows).
// `firstByte` is where the number's first byte was found. False at the end of the data.
bool ReadRowNumber(Cursor& in, int row, std::uint64_t& number, std::uint64_t& firstByte) {
  number = 0;
  bool first = true;
  std::uint8_t b = 0;
  do {
    if (!in.Next(b)) return false;
    while (row != 0 && number == 0 && b == 0)
      if (!in.Next(b)) return false;
    if (first) {
      firstByte = in.offset() - 1;
      first = false;
    }
    number = std::min(number * 128 + (b & 0x7Fu), kMaxCount + 1);
  } while (b & 0x80);
  return true;
}

bool NumberIsRow(std::uint64_t number, int row) {
  return number == static_cast<std::uint64_t>(row) || number == static_cast<std::uint64_t>(row) + 1;
}

// Does the next row's number follow here? The cursor stays where it is. A look that
// failed is remembered: from anywhere between its start and the first byte it did not
// skip, another look would read the same bytes and fail the same way, so a long stretch
// of 0x00 bytes is read once, not once for each of its bytes.
struct FailedLook {
  std::uint64_t from = 1;
  std::uint64_t to = 0;
};

bool NextRowFollows(Cursor& in, int nextRow, FailedLook& failed) {
  const std::uint64_t at = in.offset();
  if (failed.from <= at && at <= failed.to) return false;
  std::uint64_t number = 0, firstByte = in.size();
  const bool read = ReadRowNumber(in, nextRow, number, firstByte);
  const bool follows = read && NumberIsRow(number, nextRow);
  in.Seek(at);
  if (!follows) failed = {at, firstByte};
  return follows;
}

// Writes a run. Runs of up to 16 pixels with room behind them are stored as a fixed 16
// bytes, which the compiler turns into one wide store; the bytes past the run lie within
// the row and are written again by the runs after it or by the row's filling.
inline void Fill(std::uint8_t* dest, std::uint8_t value, int count, int room) {
  if (count <= 16 && room >= 16)
    std::memset(dest, value, 16);
  else
    std::memset(dest, value, static_cast<std::size_t>(count));
}

// Reads runs into dest from x on, until a 0x00 byte (`ended`), or, with stopWhenFull,
// until the row holds its width. The charts' hot loop: bytes come straight from the
// cursor's buffer, and each run is one fill.
template <bool kWrite>
Code ReadRuns(Cursor& in, const RunLayout& g, std::uint8_t* dest, int& x, bool stopWhenFull,
              bool& ended) {
  const int width = g.width;
  const std::uint8_t* p = in.p;
  const std::uint8_t* end = in.end;
  int at = x;
  Code code = kOk;
  ended = false;
  const auto refill = [&] {
    in.p = p;
    if (!in.Refill()) {
      code = in.error();
      return false;
    }
    p = in.p;
    end = in.end;
    return true;
  };
  while (!(stopWhenFull && at == width)) {
    if (p == end && !refill()) break;
    std::uint8_t b = *p++;
    if (b == 0) {
      ended = true;
      break;
    }
    const auto value = static_cast<std::uint8_t>((b & g.valueMask) >> g.shift);
    std::uint64_t count = b & g.countMask;
    while (b & 0x80) {
      if (p == end && !refill()) break;
      b = *p++;
      count = count * 128 + (b & 0x7Fu);
      if (count > kMaxCount) break;
    }
    if (code != kOk) break;
    if (count > kMaxCount - static_cast<std::uint64_t>(at) - 1) {
      code = ZR_ECORRUPT;
      break;
    }
    // Runs past the row's end are cut at the width.
    const int n = static_cast<int>(std::min<std::uint64_t>(count + 1, static_cast<std::uint64_t>(width - at)));
    if constexpr (kWrite) Fill(dest + at, value, n, width - at);
    at += n;
  }
  in.p = p;
  x = at;
  return code;
}

enum class RowKind {
  Indexed,      // its start and the next row's are known from the table
  IndexedLast,  // the table's last row: its data ends where the table starts
  Scanned,      // found by the forward scan: its end is where the next row starts
  ScannedLast,
};

// Decodes the row whose number is at the cursor into dest (width bytes), or only reads
// past it when kWrite is false. `next`: where the next row starts (Indexed only). The
// rules for rows that do not fit their width are in bsb.h; they follow GDAL's reader.
template <bool kWrite>
Code DecodeRow(Cursor& in, const RunLayout& g, int row, RowKind kind, std::uint64_t next,
               std::uint8_t* dest) {
  std::uint64_t number = 0, firstByte = 0;
  if (!ReadRowNumber(in, row, number, firstByte)) return in.error();
  if (!NumberIsRow(number, row)) return ZR_ECORRUPT;

  // A scanned row is read to its 0x00, where the next row starts; the others stop at
  // their last pixel, as nothing after it can change them.
  const bool stopWhenFull = kind != RowKind::Scanned;
  FailedLook failedLook;
  int x = 0;
  for (;;) {
    bool ended = false;
    if (const Code code = ReadRuns<kWrite>(in, g, dest, x, stopWhenFull, ended); code != kOk)
      return code;
    if (!ended || x >= g.width) break;
    if (x == g.width - 1) {  // one pixel short: a pixel of index 0
      if constexpr (kWrite) dest[x] = 0;
      ++x;
      break;
    }
    // Short: a stray 0x00 inside the row, unless the next row begins here.
    if (kind == RowKind::Scanned && NextRowFollows(in, row + 1, failedLook)) break;
    if (kind == RowKind::Indexed && in.offset() >= next) break;
  }
  if constexpr (kWrite) {
    if (x < g.width) std::memset(dest + x, 0, static_cast<std::size_t>(g.width - x));
  }
  return kOk;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

// ---------------------------------------------------------------------------------

namespace {

// From the first Ctrl-Z to the pair 0x1A 0x00, then the depth byte; where the rows begin.
Code ReadDepth(Source& source, std::uint64_t ctrlZ, int& depth, std::uint64_t& rasterStart) {
  Cursor in(source);
  in.Seek(ctrlZ);
  std::uint8_t b = 0;
  int pending = -1;  // a second Ctrl-Z read while looking for the 0x00 after the first
  const auto next = [&](std::uint8_t& byte) {
    if (pending < 0) return in.Next(byte);
    byte = static_cast<std::uint8_t>(pending);
    pending = -1;
    return true;
  };
  for (int tried = 0;; ++tried) {
    if (tried == kMaxJunk) return ZR_ECORRUPT;
    if (!next(b)) return in.error();
    if (b != kCtrlZ) continue;
    if (!next(b)) return in.error();
    if (b == 0x00) break;
    if (b == kCtrlZ) pending = kCtrlZ;
  }
  if (!in.Next(b)) return in.error();
  // Some writers store the depth as an ASCII digit. No binary depth is a digit's code.
  if (b >= '1' && b <= '7') b = static_cast<std::uint8_t>(b - '0');
  if (b < 1 || b > 7) return ZR_ECORRUPT;
  depth = b;
  rasterStart = in.offset();
  return kOk;
}

// Colours 1 to 127 from the RGB/ records, black where there is none; index 0 in colour
// 1 (GDAL shows it so); white outside the chart.
void FillPalette(const ParsedText& parsed, std::array<gdi::Pixel, 256>& palette) {
  palette.fill(gdi::MakePixel(0, 0, 0));
  for (int i = 1; i < 128; ++i)
    if (parsed.defined[i])
      palette[i] = gdi::MakePixel(parsed.rgb[i][0], parsed.rgb[i][1], parsed.rgb[i][2]);
  palette[0] = palette[1];
  palette[kOutside] = gdi::White;
}

}  // namespace

Code ReadHeader(Source& source, Header& header) {
  if (source.size() == 0) return ZR_ETRUNCATED;
  HeaderText text;
  if (const Code code = ReadHeaderText(source, text); code != kOk) return code;
  ParsedText parsed;
  const Code parsedCode = ParseRecords(text.text, parsed);
  if (!parsed.sizeRecord) {
    const std::string_view start = std::string_view(text.text).substr(0, kNo1Window);
    return start.find(kNo1Mark) != std::string_view::npos ? ZR_EUNSUPPORTED : ZR_EFORMAT;
  }
  if (parsedCode != kOk) return parsedCode;
  if (!text.ended) return source.size() > kMaxHeaderBytes ? ZR_ECORRUPT : ZR_ETRUNCATED;
  if (!parsed.colours || parsed.width <= 0 || parsed.height <= 0) return ZR_ECORRUPT;
  if (parsed.width > gdi::MaxBitmapSide || parsed.height > gdi::MaxBitmapSide) return ZR_ETOOLARGE;

  Header h;
  if (const Code code = ReadDepth(source, text.ctrlZ, h.depth, h.rasterStart); code != kOk)
    return code;
  h.width = static_cast<int>(parsed.width);
  h.height = static_cast<int>(parsed.height);
  h.nosForm = parsed.nosForm;
  FillPalette(parsed, h.palette);
  header = h;
  return kOk;
}

Code Chart::Open(Source& source) {
  *this = Chart();
  if (const Code code = ReadHeader(source, header_); code != kOk) return code;
  height_ = header_.height;
  if (const Code code = ReadIndexTable(source); code != kOk) return code;
  if (!indexed_) starts_.assign(1, header_.rasterStart);
  return kOk;
}

Code Chart::ReadIndexTable(Source& source) {
  const std::uint64_t size = source.size();
  const std::uint64_t first = header_.rasterStart;
  if (size < first + 4) return kOk;
  std::uint8_t last4[4];
  std::size_t got = 0;
  if (const Code code = source.Read(size - 4, last4, got); code != kOk) return code;
  if (got != 4) return kOk;
  const std::uint64_t table = BigEndian32(last4);
  // A table one entry short: the file holds no data for the last row (NOAA's 1115A_1).
  if (height_ > 1 && table + 4 * std::uint64_t(height_ - 1) == size - 4) --height_;
  const auto rows = static_cast<std::size_t>(height_);
  if (table <= first || table + 4 * std::uint64_t{rows} > size - 4) return kOk;

  std::vector<std::uint8_t> raw(4 * rows);
  if (const Code code = source.Read(table, raw, got); code != kOk) return code;
  if (got != raw.size()) return kOk;
  std::vector<std::uint64_t> starts(rows + 1);
  for (std::size_t r = 0; r < rows; ++r) starts[r] = BigEndian32(&raw[4 * r]);
  starts[rows] = table;

  // Every entry in range, none before the one above it, each at its row's number.
  Cursor& in = cursor_;
  in.Attach(source);
  for (std::size_t r = 0; r < rows; ++r) {
    if (starts[r] < first || starts[r] >= table || (r + 1 < rows && starts[r] > starts[r + 1]))
      return kOk;
    in.Seek(starts[r], 0);
    std::uint64_t number = 0, firstByte = 0;
    if (!ReadRowNumber(in, static_cast<int>(r), number, firstByte))
      return in.error() == ZR_EOPEN ? ZR_EOPEN : kOk;
    if (!NumberIsRow(number, static_cast<int>(r))) return kOk;
  }
  starts_ = std::move(starts);
  tableStart_ = table;
  indexed_ = true;
  return kOk;
}

// About how many bytes `rows` rows found by the scan take, from the rows found so far
// (at first, from the file's size): enough to fetch them in one read. What is read past
// them stays buffered for the rows after them.
std::uint64_t Chart::ScanBytes(const Source& source, int rows) const {
  const std::size_t known = starts_.size() - 1;
  const std::uint64_t perRow =
      known > 0 ? (starts_.back() - starts_.front()) / known + 1
                : (source.size() - header_.rasterStart) / static_cast<std::uint64_t>(height_) + 1;
  return perRow * static_cast<std::uint64_t>(rows) + 4096;
}

// Scans forwards until row `row`'s start is known.
Code Chart::LocateRow(Source& source, int row) {
  if (indexed_ || static_cast<std::size_t>(row) < starts_.size()) return kOk;
  if (failedRow_ >= 0 && row > failedRow_) return failedCode_;
  const RunLayout g = LayoutFor(header_);
  Cursor& in = cursor_;
  in.Attach(source);
  in.Seek(starts_.back(), ScanBytes(source, row + 1 - static_cast<int>(starts_.size())));
  for (int r = static_cast<int>(starts_.size()) - 1; r < row; ++r) {
    if (const Code code = DecodeRow<false>(in, g, r, RowKind::Scanned, 0, nullptr); code != kOk) {
      failedRow_ = r;
      failedCode_ = code;
      return code;
    }
    starts_.push_back(in.offset());
  }
  return kOk;
}

// Decodes rows [first, last) in order: each into target(row), then done(row).
template <typename Sink>
Code Chart::DecodeRows(Source& source, int first, int last, Sink&& sink) {
  if (first >= last) return kOk;
  const RunLayout g = LayoutFor(header_);
  Cursor& in = cursor_;
  in.Attach(source);
  if (indexed_) {
    in.Seek(starts_[first], starts_[last] - starts_[first]);
    for (int row = first; row < last; ++row) {
      in.Seek(starts_[row]);
      const bool lastRow = row == height_ - 1;
      if (lastRow) in.SetLimit(tableStart_);
      Code code = DecodeRow<true>(in, g, row, lastRow ? RowKind::IndexedLast : RowKind::Indexed,
                                  starts_[row + 1], sink.target(row));
      if (lastRow) {
        in.SetLimit(Cursor::NoLimit);
        // The last row ran into the index table.
        if (code == ZR_ETRUNCATED) code = ZR_ECORRUPT;
      }
      if (code != kOk) return code;
      sink.done(row);
    }
    return kOk;
  }

  if (const Code code = LocateRow(source, first); code != kOk) return code;
  in.Seek(starts_[first], ScanBytes(source, last - first));
  for (int row = first; row < last; ++row) {
    const RowKind kind = row == height_ - 1 ? RowKind::ScannedLast : RowKind::Scanned;
    if (const Code code = DecodeRow<true>(in, g, row, kind, 0, sink.target(row)); code != kOk) {
      if (static_cast<std::size_t>(row) + 1 == starts_.size()) {
        failedRow_ = row;
        failedCode_ = code;
      }
      return code;
    }
    if (static_cast<std::size_t>(row) + 1 == starts_.size() && row + 1 < height_)
      starts_.push_back(in.offset());
    sink.done(row);
  }
  return kOk;
}

// Makes the band hold rows [first, last). Rows the old band holds too are moved, not
// decoded again: a viewer scrolling down a chart decodes only the rows it uncovers.
Code Chart::FillBand(Source& source, int first, int last) {
  const int oldFirst = bandFirst_, oldLast = bandFirst_ + bandCount_;
  if (bandCount_ > 0 && oldFirst <= first && last <= oldLast) return kOk;
  const auto width = static_cast<std::size_t>(header_.width);
  const auto bytes = static_cast<std::size_t>(last - first) * width;
  const bool hadRows = bandCount_ > 0;
  bandCount_ = 0;  // not valid until filled
  if (band_.size() < bytes) band_.resize(bytes);

  int keepFirst = std::max(first, oldFirst), keepLast = std::min(last, oldLast);
  if (hadRows && keepFirst < keepLast) {
    std::memmove(band_.data() + static_cast<std::size_t>(keepFirst - first) * width,
                 band_.data() + static_cast<std::size_t>(keepFirst - oldFirst) * width,
                 static_cast<std::size_t>(keepLast - keepFirst) * width);
  } else {
    keepFirst = keepLast = last;
  }
  struct {
    std::uint8_t* base;
    int first;
    std::size_t width;
    std::uint8_t* target(int row) { return base + static_cast<std::size_t>(row - first) * width; }
    void done(int) {}
  } sink{band_.data(), first, width};
  if (const Code code = DecodeRows(source, first, keepFirst, sink); code != kOk) return code;
  if (const Code code = DecodeRows(source, keepLast, last, sink); code != kOk) return code;
  bandFirst_ = first;
  bandCount_ = last - first;
  return kOk;
}

Code Chart::ReadWindow(Source& source, int x, int y, int w, int h,
                       std::unique_ptr<gdi::Bitmap>& out) {
  if (w < 1 || h < 1) return ZR_EARGUMENT;
  // Every pixel is written below, inside the chart or outside it.
  auto bitmap = gdi::NewBitmapForOverwrite(w, h, gdi::Format::Indexed8);
  if (!bitmap) return ZR_ETOOLARGE;
  bitmap->palette = header_.palette;

  const auto top = std::max<std::int64_t>(y, 0);
  const auto bottom = std::min<std::int64_t>(std::int64_t{y} + h, height_);
  const auto left = std::max<std::int64_t>(x, 0);
  const auto right = std::min<std::int64_t>(std::int64_t{x} + w, header_.width);
  const bool inside = top < bottom && left < right;
  for (int r = 0; r < h; ++r) {
    const std::int64_t row = std::int64_t{y} + r;
    if (!inside || row < top || row >= bottom)
      std::memset(bitmap->row(r), kOutside, static_cast<std::size_t>(w));
  }
  if (inside) {
    const auto lead = static_cast<std::size_t>(left - x);
    const auto span = static_cast<std::size_t>(right - left);
    const std::size_t trail = static_cast<std::size_t>(w) - lead - span;
    const auto put = [&](int row, const std::uint8_t* pixels) {
      std::uint8_t* dest = bitmap->row(row - y);
      std::memset(dest, kOutside, lead);
      std::memcpy(dest + lead, pixels + left, span);
      std::memset(dest + lead + span, kOutside, trail);
    };
    const auto first = static_cast<int>(top), last = static_cast<int>(bottom);
    const auto width = static_cast<std::size_t>(header_.width);
    // Rows take two bytes at least (a number and a 0x00): rows a file this small cannot
    // hold get no band, so that a header's size alone never sets the memory spent.
    const bool plausible =
        indexed_ || header_.rasterStart + 2 * static_cast<std::uint64_t>(last) <= source.size() + 1;
    if (plausible && static_cast<std::size_t>(last - first) * width <= kBandBytes) {
      if (const Code code = FillBand(source, first, last); code != kOk) return code;
      for (int row = first; row < last; ++row)
        put(row, band_.data() + static_cast<std::size_t>(row - bandFirst_) * width);
    } else {
      // Too many rows to keep: each is decoded into one row's buffer and copied out.
      rowBuffer_.resize(width);
      struct {
        std::uint8_t* buffer;
        decltype(put)& deliver;
        std::uint8_t* target(int) { return buffer; }
        void done(int row) { deliver(row, buffer); }
      } sink{rowBuffer_.data(), put};
      if (const Code code = DecodeRows(source, first, last, sink); code != kOk) return code;
    }
  }
  out = std::move(bitmap);
  return kOk;
}

}  // namespace zarn::bsb
