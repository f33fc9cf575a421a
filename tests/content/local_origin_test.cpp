/*
 * Exercises the string rules for the program's own addresses: building one from a window path,
 * recognising one, and translating between the vidloom scheme and the https form for Windows
 * navigation. The two translations undo each other in the cases here. For a foreign address the
 * outward one returns its input unchanged, while the way back returns an empty optional.
 */
#include "content/local_origin.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

TEST(LocalOrigin, IsTheSchemeAndTheLoopbackName) {
  EXPECT_EQ(local_base_address(), "vidloom://localhost");
}

TEST(LocalWindowAddress, ResolvesThePathAgainstTheBase) {
  // Extra .. steps stop at the root instead of failing. A bare index.html collapses to the base
  // without a slash, but a query keeps the file name, and an absolute address replaces the base
  // altogether.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"splashscreen.html", "vidloom://localhost/splashscreen.html"},
      {"/splashscreen.html", "vidloom://localhost/splashscreen.html"},
      {"./splashscreen.html", "vidloom://localhost/splashscreen.html"},
      {"assets/../splashscreen.html", "vidloom://localhost/splashscreen.html"},
      {"../../splashscreen.html", "vidloom://localhost/splashscreen.html"},
      {"pages/about.html?tab=2#top", "vidloom://localhost/pages/about.html?tab=2#top"},
      {"pages/", "vidloom://localhost/pages/"},
      {"index.html", "vidloom://localhost"},
      {"/index.html", "vidloom://localhost"},
      {"index.html?x=1", "vidloom://localhost/index.html?x=1"},
      {"", "vidloom://localhost"},
      {"https://www.youtube.com/", "https://www.youtube.com/"},
  };
  for (const auto& [path, address] : cases) {
    EXPECT_EQ(local_window_address(path), address) << "path: " << path;
  }
}

TEST(IsLocalAddress, NeedsTheSchemeHostAndPortOfTheBase) {
  // Scheme and host compare without regard to case, and an empty port after the colon counts as
  // none. The https form is not local here: it has to go through from_windows_navigation_address
  // first.
  const std::pair<std::string_view, bool> cases[] = {
      {"vidloom://localhost", true},
      {"vidloom://localhost/", true},
      {"vidloom://localhost/splashscreen.html?x#y", true},
      {"vidloom://localhost?x", true},
      {"VIDLOOM://LocalHost/main.js", true},
      {"vidloom://localhost:/main.js", true},
      {"vidloom://localhost:8080/", false},
      {"vidloom://localhost.example.com/", false},
      {"vidloom://user@localhost/", false},
      {"vidloom:/localhost/", false},
      {"vidloom:localhost", false},
      {"https://localhost/", false},
      {"https://vidloom.localhost/", false},
      {"https://www.youtube.com/", false},
      {"splashscreen.html", false},
      {"", false},
  };
  for (const auto& [address, local] : cases) {
    EXPECT_EQ(is_local_address(address), local) << "address: " << address;
  }
}

TEST(WindowsNavigationAddress, RewritesTheLocalSchemeBothWays) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"vidloom://localhost", "https://vidloom.localhost"},
      {"vidloom://localhost/splashscreen.html", "https://vidloom.localhost/splashscreen.html"},
      {"vidloom://localhost/main.js?v=2#top", "https://vidloom.localhost/main.js?v=2#top"},
  };
  for (const auto& [local, windows] : cases) {
    EXPECT_EQ(to_windows_navigation_address(local), windows);
    EXPECT_EQ(from_windows_navigation_address(windows), std::string(local));
  }
}

TEST(WindowsNavigationAddress, LeavesOtherAddressesAlone) {
  EXPECT_EQ(to_windows_navigation_address("https://www.youtube.com/"), "https://www.youtube.com/");
  EXPECT_EQ(to_windows_navigation_address("splashscreen.html"), "splashscreen.html");
  for (const std::string_view address :
       {"https://www.youtube.com/", "http://vidloom.localhost/", "https://vidloomx.localhost/", "vidloom://localhost/",
        "https://vidloom", ""}) {
    EXPECT_FALSE(from_windows_navigation_address(address).has_value()) << address;
  }
}

}  // namespace
}  // namespace vidloom
