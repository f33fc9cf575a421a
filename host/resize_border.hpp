// Which resize border of a frameless, resizable window a cursor position is
// over; the shell shows the matching cursor and starts the resize drag there.
#pragma once

#include <optional>

namespace vidloom {

// How far into a frameless window its resize borders reach, in logical pixels.
inline constexpr int kResizeBorderWidth = 5;

enum class ResizeEdge { left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };

// Nothing over the client area, where the page's own cursor rules apply.
// Coordinates are relative to the window's top-left corner.
[[nodiscard]] std::optional<ResizeEdge> resize_edge_at(int x, int y, int width, int height, int border);

}  // namespace vidloom
