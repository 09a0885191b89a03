// SPDX-License-Identifier: MIT
#include "bsb_variant.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "system.h"
#include "text.h"

namespace ov {
namespace {

// A Ctrl-Z ends the header text; the raster's bytes follow it.
constexpr int kCtrlZ = 0x1A;

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && IsBlank(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The first three characters of a trimmed field, in capitals.
std::string Marker(const std::string& field) {
  // A field shorter than three characters stays whole, so "RA" alone matches no marker.
  std::string m = field.substr(0, 3);
  for (char& c : m)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return m;
}

// The chart file's bytes, read a buffer at a time.
class FileBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  // Refills the buffer once it is used up, retrying a read that a signal interrupted. End of file
  // or an error sets fd_ to -1, so every later call returns -1 without reading again. The
  // descriptor is not closed here; the caller closes it.
  int Next() {
    if (at_ == have_) {
      if (fd_ < 0) return -1;
      ssize_t n;
      do n = ::read(fd_, buffer_.data(), buffer_.size());
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        fd_ = -1;
        return -1;
      }
      have_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    return static_cast<unsigned char>(buffer_[at_++]);
  }

 private:
  int fd_;
  std::array<char, 16384> buffer_{};
  std::size_t have_ = 0, at_ = 0;
};

}  // namespace

// A byte held back by Peek is returned first. Once the end or a Ctrl-Z has been met, ended_ stays
// set, so no byte after it is ever read.
int BsbFieldReader::Get() {
  if (pending_ != -2) {
    const int c = pending_;
    pending_ = -2;
    return c;
  }
  if (ended_) return -1;
  const int c = next_();
  if (c < 0 || c == kCtrlZ) {
    ended_ = true;  // the raster's bytes that follow are no text
    return -1;
  }
  return c;
}

// The held byte may be -1; since that differs from the -2 marker, the next Get returns it.
int BsbFieldReader::Peek() {
  if (pending_ == -2) pending_ = Get();
  return pending_;
}

// An end met before any character gives nullopt, while an empty field between two commas gives an
// empty string. For example, "ab , cd\r\n" yields "ab " (trailing blanks are kept) and then "cd",
// with the LF consumed.
std::optional<std::string> BsbFieldReader::Next() {
  int c = Get();
  while (IsBlank(c)) c = Get();
  if (c < 0) return std::nullopt;
  std::string field;
  if (c == '"') {
    // A quoted field runs to the closing quote; what follows it up to the field's end
    // is dropped.
    while ((c = Get()) >= 0 && c != '"') field += static_cast<char>(c);
    while (c >= 0 && c != ',' && c != '\r' && c != '\n') c = Get();
  } else {
    while (c >= 0 && c != ',' && c != '\r' && c != '\n') {
      field += static_cast<char>(c);
      c = Get();
    }
  }
  // CR LF ends a line once.
  if (c == '\r' && Peek() == '\n') Get();
  return field;
}

// A NOS field anywhere before the RA= field selects the four-field form. "RA=100,200" gives 100 x
// 200; after NOS, "RA=0,0,100,200" skips the y0 field and reads width 100 and height 200.
BsbSize ScanBsbSize(BsbFieldReader& fields) {
  BsbSize size;
  bool nos = false;
  while (const auto next = fields.Next()) {
    const std::string field = Trim(*next);
    const std::string marker = Marker(field);
    if (marker == "NOS") {
      nos = true;
    } else if (marker == "RA=") {
      // The text after "RA=" is the width in the .kap form and x0 in the NOS form.
      std::optional<std::string> width = field.substr(3);
      if (nos) {
        // RA=<x0>,<y0>,<width>,<height>: the width is the second field after this one.
        if (!fields.Next() || !(width = fields.Next())) return {BsbSize::Status::Truncated};
      }
      const auto height = fields.Next();
      if (!height) return {BsbSize::Status::Truncated};
      size.status = BsbSize::Status::Found;
      size.width = platform::LeadingNumber(*width);
      size.height = platform::LeadingNumber(*height);
      return size;
    } else if (field.size() == 1 && field[0] == '\0') {
      break;
    }
  }
  return size;
}

BsbSize ScanBsbSize(std::string_view text) {
  std::size_t at = 0;
  // Captures `at` and `text` by reference, so the reader must not outlive this call.
  BsbFieldReader fields([&]() -> int {
    return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1;
  });
  return ScanBsbSize(fields);
}

ReadKapFn BindReadKap(std::string* error) {
  return reinterpret_cast<ReadKapFn>(BindReaderExport("libzarn322.so", "ReadKAP", error));
}

// An injected reader needs no library, so there is nothing to report.
std::string BsbVariant::ReaderProblem() {
  if (reader_) return {};
  std::string error;
  if (BindReadKap(&error)) return {};
  return ReaderProblemText("libzarn322.so", error);
}

bool BsbVariant::LoadChartHeader(Generator& g, RunHost& host) {
  host.Overview().Cls();

  // An empty ChartFile is reported as ENOENT without any open call.
  const int fd = g.ChartFile.empty() ? -1 : platform::OpenRegularFile(g.Resolve(g.ChartFile));
  if (fd < 0) {
    ReportNotFound(g, host, platform::ErrorText(g.ChartFile.empty() ? ENOENT : errno), g.ChartFile);
    return false;
  }
  FileBytes bytes(fd);
  BsbFieldReader fields([&] { return bytes.Next(); });
  const BsbSize size = ScanBsbSize(fields);
  ::close(fd);

  bool ok = true;
  // Truncated still sets the caption below and returns false; NoSize returns before the caption is
  // touched.
  switch (size.status) {
    case BsbSize::Status::NoSize:
      // Nothing to build from: said, never run with sizes an earlier chart left.
      g.Failure = "The header of " + g.ChartFile + " gives no chart size (RA=)";
      host.ShowMessage(g.Failure, MessageButtons::Ok, MessageIcon::Exclamation);
      return false;
    case BsbSize::Status::Truncated:
      g.Failure = "the header of " + g.ChartFile + " ends inside its size (RA=) group";
      ok = false;
      break;
    case BsbSize::Status::Found: {
      // A side that does not round into 16 bits keeps its previous value, so ComputeView may see
      // an earlier chart's size; ok is false then.
      const auto width = platform::RoundToInt16(size.width);
      const auto height = platform::RoundToInt16(size.height);
      if (width) g.ChartWidth = *width;
      if (height) g.ChartHeight = *height;
      const ViewSize view = ComputeView(g.ChartWidth, g.ChartHeight, {g.ViewWidth, g.ViewHeight});
      g.ViewWidth = view.ViewWidth;
      g.ViewHeight = view.ViewHeight;
      ok = width && height && view.ok;
      if (!ok)
        g.Failure = "the chart's size (" + platform::FormatNumber(size.width, "") + " x " +
                    platform::FormatNumber(size.height, "") +
                    ") does not fit the overview's 16-bit view";
      break;
    }
  }

  g.ViewTitle = "ZARN chart view of " + g.ChartFile;
  host.SetCaption(g.ViewTitle);
  return ok;
}

WindowRead BsbVariant::ReadWindow(Generator& g, RunHost& host, int x, int y) {
  // Without an injected reader, the export is bound on every call; BindReaderExport keeps its
  // first result.
  ReadKapFn read = reader_ ? reader_ : BindReadKap();
  if (!read) return {};
  const std::string path = g.Resolve(g.ChartFile);
  forms::PersistentImage& box = host.Overview();
  const std::int32_t result =
      read(path.c_str(), box.hDC(), box.hWnd(), static_cast<std::int16_t>(x),
           static_cast<std::int16_t>(y), kWindowWidth, kWindowHeight, 0);
  // A result above zero is a bitmap handle for the run to draw and delete.
  if (result >= 0) return {result, false};  // zero: nothing read, skipped
  const std::string message = "Graphic file error - " + platform::FormatNumber(result, "##");
  // The reader's own words, for front-ends that report the failure.
  using StrError = const char* (*)(std::int32_t);
  const auto text = reinterpret_cast<StrError>(BindReaderExport("libzarn322.so", "ZarnStrError"));
  // The library's own error text is added only to g.Failure, never to the dialog, and only when no
  // reader was injected.
  g.Failure = text && !reader_ ? message + " (" + text(result) + ")" : message;
  host.ShowMessage(message, MessageButtons::Ok, MessageIcon::None);
  return {result, true};
}

}  // namespace ov
