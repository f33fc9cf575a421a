/*
 * Pure arithmetic on the values passed in; no window or monitor is queried.
 */
#include "host/window_geometry.hpp"

#include <cmath>

namespace vidloom {

// Halves round away from zero: 101 at 1.5 gives 152.
PhysicalSize to_physical(double width, double height, double scale_factor) {
  return PhysicalSize{.width = static_cast<int>(std::lround(width * scale_factor)),
                      .height = static_cast<int>(std::lround(height * scale_factor))};
}

// Monitor from -1920 to 0, client 800 wide: x = -1920 + 560 = -1360.
PhysicalPoint centred_position(const MonitorRect& monitor, PhysicalSize client) {
  // Integer division truncates toward zero, also for negative differences.
  return PhysicalPoint{.x = monitor.left + (monitor.right - monitor.left - client.width) / 2,
                       .y = monitor.top + (monitor.bottom - monitor.top - client.height) / 2};
}

}  // namespace vidloom
