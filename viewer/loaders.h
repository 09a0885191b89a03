// SPDX-License-Identifier: MIT
// The platform's picture loaders: the four kinds of picture the viewer shows without a
// reader library.
//
//   "gif"  GIF through Qt's image reader; the first frame of an animation.
//   "jpg"  JPEG through Qt's image reader. An EXIF orientation is not applied: the
//          picture comes in the order its rows are stored, as the platform's loader
//          gives it.
//   "wmf"  Windows metafile through ImageMagick (libwmf), at its own size (ImageMagick's
//          default density, 72 dpi).
//   "emf"  Enhanced metafile through libemf2svg to SVG, drawn by Qt SVG at the SVG's own
//          size. EMF+ records are left to the plain EMF records that stand beside them.
//
// Transparent parts are put over white. Only regular files are opened, so a FIFO or a
// device never blocks the caller. Pictures larger than gdi::MaxBitmapSide on a side or
// gdi::MaxBitmapBytes in all are refused before their pixels are allocated.
//
// Requirements: GIF, JPEG and WMF need no Qt application object. EMF needs a
// QGuiApplication (any platform, offscreen will do), as drawing text takes Qt's fonts;
// without one an EMF is refused with an error rather than aborting the process.
// Any thread may call. WMF and EMF decoding are each done one picture at a time, as
// libwmf and libemf2svg make no promise about threads.
//
// libemf2svg is loaded at run time, privately (see loaders.cpp). Nothing in a process
// that loads WMF may link it, or its libuemf, directly: libuemf exports names of libwmf's
// (wmf_free...) that libwmf would then call in place of its own, and crash.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gdi/gdi.h"

namespace viewer {

struct LoadedPicture {
  // Rgb32, the picture at its own size; null on failure.
  std::shared_ptr<gdi::Bitmap> bitmap;
  // Why it could not be loaded, in a few words; empty on success.
  std::string error;
};

// Loads the whole picture of `path` for the key ("gif", "jpg", "wmf", "emf"; letter case
// does not matter). The file's contents must be of the kind the key names.
LoadedPicture LoadPlatformPicture(const std::string& path, std::string_view key);

}  // namespace viewer
