// Placing windows: logical sizes turned into physical pixels, and the
// position that centres a window's client area on its monitor.
#pragma once

namespace vidloom {

struct PhysicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

// The whole monitor, not only its work area.
struct MonitorRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

[[nodiscard]] PhysicalSize to_physical(double width, double height, double scale_factor);

// The outer top-left corner that centres a client area of `client` on the
// monitor; each half is truncated toward zero, so a monitor smaller than the
// window gives a negative offset. A framed window therefore sits off the exact
// centre by half of what its frame adds.
[[nodiscard]] PhysicalPoint centred_position(const MonitorRect& monitor, PhysicalSize client);

}  // namespace vidloom
