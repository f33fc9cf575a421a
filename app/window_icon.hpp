// The small form of the product's icon, given to every window.
#pragma once

#include "app/app_settings.hpp"

namespace vidloom {

// A red rounded rectangle, wider than it is tall, with a light play mark in
// its centre, on a transparent background: resources/icons/vidloom.svg
// rendered at 16 x 16 when the program is built.
[[nodiscard]] WindowIcon make_window_icon();

}  // namespace vidloom
