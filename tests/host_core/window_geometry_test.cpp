/*
 * Checks window placement and scaling against expected pixel values: a client size is centred in a
 * monitor rectangle, and a logical size is multiplied by a scale factor.
 */
#include "host/window_geometry.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct CentringCase {
  const char* name;
  MonitorRect monitor;
  PhysicalSize client;
  PhysicalPoint expected;
};

TEST(CentredPosition, CentresTheClientAreaWithHalvesTruncatedTowardZero) {
  // Monitors are given as left, top, right, bottom, and the monitor's origin is added back after
  // centring: 1920 + (1920 - 450) / 2 = 2655. In the odd negative case (1365 - 1500) / 2 is -67.5
  // and must give -67, where rounding down would give -68.
  const CentringCase cases[] = {
      {"main window on full hd", {0, 0, 1920, 1080}, {1500, 750}, {210, 165}},
      {"splash window on full hd", {0, 0, 1920, 1080}, {450, 200}, {735, 440}},
      {"monitor right of the primary", {1920, 0, 3840, 1080}, {450, 200}, {2655, 440}},
      {"monitor above the primary", {0, -1080, 1920, 0}, {450, 200}, {735, -640}},
      {"monitor smaller than the window", {0, 0, 1280, 720}, {1500, 750}, {-110, -15}},
      {"odd negative difference truncates toward zero", {0, 0, 1365, 767}, {1500, 750}, {-67, 8}},
      {"odd positive difference truncates toward zero", {0, 0, 1921, 1081}, {450, 200}, {735, 440}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_position(c.monitor, c.client), c.expected) << c.name;
  }
}

TEST(ToPhysical, ScalesLogicalSizesByTheMonitorFactor) {
  EXPECT_EQ(to_physical(1500, 750, 1.5), (PhysicalSize{2250, 1125}));
  EXPECT_EQ(to_physical(450, 200, 1.5), (PhysicalSize{675, 300}));
  EXPECT_EQ(to_physical(1500, 750, 1.0), (PhysicalSize{1500, 750}));
  EXPECT_EQ(to_physical(450, 200, 2.0), (PhysicalSize{900, 400}));
}

}  // namespace
}  // namespace vidloom
