/*
 * Pins local_origin() to the unrewritten base address, which is_local_address must itself accept.
 */
#include <gtest/gtest.h>

#include "content/local_origin.hpp"

namespace vidloom {
namespace {

TEST(LocalOrigin, IsTheBaseAddressWhereTheEngineLoadsTheSchemeItself) {
  EXPECT_EQ(local_origin(), "vidloom://localhost");
  EXPECT_TRUE(is_local_address(local_origin()));
}

}  // namespace
}  // namespace vidloom
