// SPDX-License-Identifier: MIT
#include "show_raster.h"

#include "dispatch.h"
#include "system.h"
#include "zarn.h"

namespace viewer {
namespace {

// Every show begins here, so a failed read leaves an empty white display rather than the previous
// window.
void Blank(const ShowTarget& target) {
  target.display.SetPicture(target.blankPicture);
  target.display.SetBackColor(gdi::White);
  target.display.Cls();
}

// showError is empty when scrolling (ShowRaster passes nullptr unless asked to report), so those
// failures go unreported.
void Report(const ShowTarget& target, const std::string& message) {
  if (target.showError) target.showError(message);
}

// The reader library's phrase for a result code; the code itself when the library does
// not tell.
std::string ReasonText(const char* library, std::int32_t code) {
  using StrError = const char* (*)(std::int32_t);
  // The message comes from the reader library's own ZarnStrError when it exports one; otherwise
  // the bare code, for example "error -3".
  const auto text = reinterpret_cast<StrError>(platform::BindExportOnce(library, "ZarnStrError"));
  if (text) return text(code);
  return "error " + std::to_string(code);
}

// The x, y, w, h window is not used here: the whole loaded picture is drawn at its own size from
// the display's top-left corner. The equal source and destination sizes make StretchBitmap a
// one-to-one copy.
bool DrawPicture(const ShowTarget& target, const std::string& file, std::string_view key) {
  if (!target.loadPicture) {
    Report(target, "Cannot show " + file + ": no loader for pictures of this kind");
    return false;
  }
  const LoadedPicture picture = target.loadPicture(file, key);
  if (!picture.bitmap) {
    Report(target, "Cannot show " + file + ": " +
                       (picture.error.empty() ? std::string("the picture cannot be loaded")
                                              : picture.error));
    return false;
  }
  const auto surface = gdi::DcBitmap(target.display.hDC());
  // A display with no bitmap surface fails without a report.
  if (!surface) return false;
  const gdi::Bitmap& b = *picture.bitmap;
  gdi::StretchBitmap(*surface, 0, 0, b.width, b.height, b, 0, 0, b.width, b.height);
  return true;
}

// Copies the reader's bitmap one to one into the display and frees it.
bool CopyWindow(const ShowTarget& target, gdi::Handle bitmap, int w, int h) {
  // Takes ownership of the reader's bitmap: it is deleted on every path, drawn or not. The memory
  // DC's old object is put back before the DC is deleted.
  const gdi::Handle dest = target.display.hDC();
  const gdi::Handle memory = gdi::CreateCompatibleDC(dest);
  bool drawn = false;
  if (memory) {
    const gdi::Handle old = gdi::SelectObject(memory, bitmap);
    if (old) {
      drawn = gdi::StretchBlt(dest, 0, 0, w, h, memory, 0, 0, w, h, gdi::SRCCOPY);
      gdi::SelectObject(memory, old);
    }
    gdi::DeleteDC(memory);
  }
  gdi::DeleteObject(bitmap);
  return drawn;
}

}  // namespace

bool ShowRasterWindow(const ShowTarget& target, const std::string& file, int x, int y, int w,
                      int h) {
  Blank(target);
  const std::string key = zarn::dispatch::FormatKey(file);
  const zarn::dispatch::Entry& entry = zarn::dispatch::Find(key);
  // The dispatch entry for the file's key picks one of three paths: the platform loader, no reader
  // at all, or a reader library.
  switch (entry.route) {
    case zarn::dispatch::Route::PlatformLoader:
      return DrawPicture(target, file, key);
    case zarn::dispatch::Route::NoReader:
      Report(target, "There is no reader for this kind of file: " + file);
      return false;
    case zarn::dispatch::Route::Reader:
      break;
  }
  // The reader gets the display's DC and window as well as the requested window of the file.
  const zarn::dispatch::Call call = zarn::dispatch::Read(
      entry, file, target.display.hDC(), target.display.hWnd(), x, y, w, h);
  if (!call.problem.empty()) {
    Report(target, "Cannot show " + file + ": " + call.problem);
    return false;
  }
  // A positive result is a bitmap handle to copy, a negative one an error code to explain, and
  // zero means nothing was drawn, with no report.
  if (call.result > 0) {
    const bool drawn = CopyWindow(target, static_cast<gdi::Handle>(call.result), w, h);
    // A failed copy may leave part of a picture behind, so the display is blanked again.
    if (!drawn) Blank(target);
    return drawn;
  }
  if (call.result < 0)
    Report(target, "Cannot show " + file + ": " + ReasonText(entry.library, call.result));
  return false;
}

}  // namespace viewer
