/*
 * Copies the built-in pixels into a WindowIcon; a size mismatch stops the build.
 */
#include "app/window_icon.hpp"

#include "app/window_icon_pixels.hpp"

namespace vidloom {

static_assert(kWindowIconPixels.size() == WindowIcon{}.rgba.size());

WindowIcon make_window_icon() {
  WindowIcon icon;
  icon.rgba = kWindowIconPixels;
  return icon;
}

}  // namespace vidloom
