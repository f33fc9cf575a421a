#include <gtest/gtest.h>

#include "content/local_origin.hpp"

namespace vidloom {
namespace {

// Pages are shown under the https form, and the engine's requests come back to
// the local scheme from it.
TEST(LocalOrigin, IsTheHttpsFormOfTheBaseAddressUnderWebView2) {
  EXPECT_EQ(local_origin(), "https://vidloom.localhost");
  EXPECT_EQ(local_origin(), to_windows_navigation_address(local_base_address()));
  EXPECT_EQ(from_windows_navigation_address(local_origin() + "/splashscreen.html"),
            "vidloom://localhost/splashscreen.html");
}

}  // namespace
}  // namespace vidloom
