// SPDX-License-Identifier: MIT
// BSB charts: one .kap (or older .nos) file whose text header gives the raster's size
// and whose raster the reader library libzarn322.so delivers in 2560 x 1920 windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "generator.h"

namespace ov {

// The size group of a BSB text header, as the header step reads it: the text is a
// sequence of fields, each ending at a comma or at the end of a line, blanks before it
// skipped, a field that begins with a double quote running to the closing quote. A field
// beginning "NOS" marks the older form; "RA=" opens the size group: in a .kap header
// "RA=<width>" and a field with the height, in the NOS form "RA=<x0>", <y0>, then the
// width and the height. The text ends at the first Ctrl-Z (the raster's bytes follow it),
// at a field that is one NUL character, or at the end of the file.
struct BsbSize {
  enum class Status {
    Found,       // width and height read
    NoSize,      // the text ended without an "RA=" field
    Truncated,   // the text ended inside the size group
  };
  Status status = Status::NoSize;
  double width = 0;  // the fields' leading numbers, not yet rounded
  double height = 0;
};

// Reads fields from `next`, which yields the file's bytes one at a time (0 to 255) and
// -1 at its end; a Ctrl-Z ends the text as the end of the file does.
class BsbFieldReader {
 public:
  explicit BsbFieldReader(std::function<int()> next) : next_(std::move(next)) {}
  // The next field, or empty when the text has ended before it.
  std::optional<std::string> Next();

 private:
  int Get();
  int Peek();
  std::function<int()> next_;
  int pending_ = -2;  // a byte read ahead, -2 for none
  bool ended_ = false;
};

BsbSize ScanBsbSize(BsbFieldReader& fields);
// The same over a header in memory (tests).
BsbSize ScanBsbSize(std::string_view text);

// The signature of the reader export ReadKAP.
using ReadKapFn = std::int32_t (*)(const char*, std::intptr_t, std::intptr_t, std::int16_t,
                                   std::int16_t, std::int16_t, std::int16_t, std::int32_t);

class BsbVariant : public Variant {
 public:
  static constexpr int kWindowWidth = 2560;
  static constexpr int kWindowHeight = 1920;

  // `reader` replaces the library's ReadKAP (tests); by default the export is bound by
  // name at the first call.
  explicit BsbVariant(ReadKapFn reader = nullptr) : reader_(reader) {}

  bool LoadChartHeader(Generator& g, RunHost& host) override;
  std::string ReaderProblem() override;
  std::vector<std::string> SourceFiles(const Generator& g) const override {
    return {g.Resolve(g.ChartFile)};
  }
  int WindowWidth() const override { return kWindowWidth; }
  int WindowHeight() const override { return kWindowHeight; }
  bool ReadsIntoWorkBox() const override { return false; }
  WindowRead ReadWindow(Generator& g, RunHost& host, int x, int y) override;

 private:
  ReadKapFn reader_;
};

// Binds ReadKAP from libzarn322.so at its first use; null when it cannot be found, with
// `error` saying why.
ReadKapFn BindReadKap(std::string* error = nullptr);

}  // namespace ov
