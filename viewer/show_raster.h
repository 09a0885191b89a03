// SPDX-License-Identifier: MIT
// ShowRasterWindow: one window of a raster file drawn into the display's persistent
// image, read by whatever the dispatch table names for the file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "loaders.h"
#include "persistent_image.h"

namespace viewer {

using PictureLoader = std::function<LoadedPicture(const std::string& path, std::string_view key)>;

struct ShowTarget {
  forms::PersistentImage& display;
  // What the display shows when blank (the palette picture).
  std::shared_ptr<const gdi::Bitmap> blankPicture;
  // The platform's loader for gif, jpg, wmf and emf (LoadPlatformPicture).
  PictureLoader loadPicture;
  // Told why the file cannot be shown, naming it; when empty, failures pass silently.
  std::function<void(const std::string& message)> showError;
};

// Blanks the display, then draws the w x h window at (x, y) of `file`: the platform's
// loader draws its whole picture from the top-left corner; a windowed reader (KAP, TIF)
// is given the window; every other reader's picture shows its top-left w x h. The
// drawing is cut at the display's edges. A file that cannot be read leaves the display
// blank. Returns true when something was drawn.
bool ShowRasterWindow(const ShowTarget& target, const std::string& file, int x, int y, int w,
                      int h);

}  // namespace viewer
