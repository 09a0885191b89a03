// SPDX-License-Identifier: MIT
// Which reader reads a raster file: the format key taken from the file's name, and the
// one table from keys to the reader libraries' exports (or to the platform's picture
// loader), with the arguments each export is called with. The viewer draws through it
// and rasterwin reads through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::dispatch {

// The format key of a file name: its last three characters (all of it when shorter);
// when the second and third of them come before "99" in character-code order the key
// is "pcx" (numbered tiles such as .A01 are PCX), otherwise the tail in lower case.
std::string FormatKey(std::string_view fileName);

// How a kind of file is read.
enum class Route {
  PlatformLoader,  // the whole picture through the platform's loader (gif, jpg, wmf, emf)
  Reader,          // an export of a reader library
  NoReader,        // nothing reads it (the result is ZR_ENOREADER)
};

// The arguments an export takes after the file, hDC and hWnd.
enum class Shape {
  None,
  Picture4,  // 0, 0, 0, 1 (seven arguments in all)
  Picture5,  // 0, 0, 0, 0, 1 (eight)
  Pcx,       // 0, 0, 0, 0 (the last two 16-bit), 1: the picture whole (eight)
  Kap,       // X, Y, W, H as 16-bit, 0 (eight)
  Tif,       // 0, 0, X, Y, W, H, 1 (ten)
};

struct Entry {
  std::string_view key;
  Route route = Route::NoReader;
  const char* library = nullptr;     // "libzarn321.so" or "libzarn322.so"
  const char* exportName = nullptr;  // "ReadPCX", ...
  Shape shape = Shape::None;
  // Whether the reader is given the window (KAP and TIF); every other reader returns
  // its picture whole, whose top-left window the caller shows.
  bool windowed() const { return shape == Shape::Kap || shape == Shape::Tif; }
};

// The entry of a key: the first of the table that matches; a key the table lacks
// gives an entry with Route::NoReader.
const Entry& Find(std::string_view key);

// What a reader call gave.
struct Call {
  std::int32_t result = 0;  // the reader's result; ZR_ENOREADER where nothing reads the key
  // Why the reader could not be called at all (its library or export is missing),
  // naming the library; empty when it was called or there is no reader.
  std::string problem;
};

// Calls the entry's reader on `path` with the caller's device-context and window
// handles and, for the windowed readers, the window (x, y, w, h). The export is bound by
// name at its first use, from the library already loaded or found beside the program.
Call Read(const Entry& entry, const std::string& path, std::intptr_t hDC, std::intptr_t hWnd,
          std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

}  // namespace zarn::dispatch
