// Where a window is: the monitor it is on, in physical pixels, and that
// monitor's scale factor, which turns the window set's logical sizes into
// physical ones (to_physical, centred_position).
//
//   auto placement = monitor_placement(window);
//   auto client = to_physical(800, 600, placement.scale_factor);
#pragma once

#include <windows.h>

#include "host/window_geometry.hpp"

namespace vidloom::win32 {

struct MonitorPlacement {
  MonitorRect monitor;  // the whole monitor, not only its work area
  double scale_factor = 1.0;
};

// The monitor that holds most of the window, or the nearest one. The scale
// comes from the window's own DPI where the system tells it per window
// (Windows 10 1607 and later), else the monitor's (8.1), else the system's.
[[nodiscard]] MonitorPlacement monitor_placement(HWND window);

}  // namespace vidloom::win32
