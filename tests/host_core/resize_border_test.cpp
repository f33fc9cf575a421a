/*
 * Checks which edge or corner of an 800 by 600 window with a 5 pixel border lies under a point.
 */
#include "host/resize_border.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(ResizeEdgeAt, NamesTheBorderUnderTheCursor) {
  using enum ResizeEdge;
  struct Case {
    int x, y;
    std::optional<ResizeEdge> expected;
  };
  // On the left x = 4 is border and 5 is inside; on the right the border starts at 800 - 5 = 795.
  const Case cases[] = {
      {0, 0, top_left},         {799, 0, top_right},  {0, 599, bottom_left}, {799, 599, bottom_right},
      {0, 300, left},           {799, 300, right},    {400, 0, top},         {400, 599, bottom},
      {400, 300, std::nullopt}, {5, 5, std::nullopt}, {4, 300, left},        {795, 300, right},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resize_edge_at(c.x, c.y, 800, 600, 5), c.expected) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace vidloom
