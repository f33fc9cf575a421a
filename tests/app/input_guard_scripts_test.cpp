/*
 * Checks the input guard scripts purely as text, without running them. One test pins the length of
 * each script by position and its character range; the other looks for the fixed opening, ending
 * and calls that every script must share.
 */
#include "app/input_guard_scripts.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(InputGuardScripts, HaveTheirExactLengthsAndArePureAscii) {
  constexpr std::size_t kLengths[] = {96, 122, 108, 108, 122, 122, 122, 122, 108, 108, 96, 96, 94, 76};
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(kInputGuardScripts.size(), std::size(kLengths));
  for (std::size_t i = 0; i < kInputGuardScripts.size(); ++i) {
    EXPECT_EQ(kInputGuardScripts[i].size(), kLengths[i]) << "script " << i + 1;
    for (const char c : kInputGuardScripts[i]) {
      // Works whether char is signed or not: a byte of 0x80 or more is either negative or above
      // the upper bound.
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "script " << i + 1 << " has a byte outside printable ASCII";
    }
  }
}

TEST(InputGuardScripts, EachAddsOneBubblingListenerThatOnlyPreventsTheDefault) {
  for (const auto script : kInputGuardScripts) {
    EXPECT_TRUE(script.starts_with("window.addEventListener('")) << script;
    EXPECT_TRUE(script.ends_with("});")) << script;
    EXPECT_NE(script.find("e.preventDefault();"), std::string_view::npos) << script;
    // Preventing the default leaves the event's propagation alone, and a bubbling listener on
    // window runs after those on the elements below it.
    EXPECT_EQ(script.find("stopPropagation"), std::string_view::npos) << script;
    EXPECT_EQ(script.find(", true)"), std::string_view::npos) << "capture phase in " << script;
  }
}

}  // namespace
}  // namespace vidloom
