/*
 * Tests a point against four border strips, corners before plain edges, because a corner lies in
 * two strips at once.
 */
#include "host/resize_border.hpp"

namespace vidloom {

std::optional<ResizeEdge> resize_edge_at(int x, int y, int width, int height, int border) {
  const bool left = x < border;
  // With width 800 and border 5, x = 795 is on the right border and 794 is not.
  const bool right = x >= width - border;
  const bool top = y < border;
  const bool bottom = y >= height - border;
  if (top && left) return ResizeEdge::top_left;
  if (top && right) return ResizeEdge::top_right;
  if (bottom && left) return ResizeEdge::bottom_left;
  if (bottom && right) return ResizeEdge::bottom_right;
  if (left) return ResizeEdge::left;
  if (right) return ResizeEdge::right;
  if (top) return ResizeEdge::top;
  if (bottom) return ResizeEdge::bottom;
  return std::nullopt;
}

}  // namespace vidloom
