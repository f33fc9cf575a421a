/*
 * Checks how a launch argument is sorted: site_hosts derives the site's hosts from the parsed home
 * address and a short-link host, and launch_link_for uses them to send an address to the main
 * window, to the default browser or, with nullopt, nowhere. The first two tests build such host
 * sets directly, and the third goes through the launch_link of the built settings. The last test
 * covers command_line_action and the version and help texts.
 */
#include "app/launch_links.hpp"

#include <gtest/gtest.h>

#include "app/app_settings.hpp"
#include "app/command_line.hpp"

namespace vidloom {
namespace {

TEST(LaunchLinks, TheSiteItsSubdomainsAndTheShortLinkHostOpenInTheMainWindow) {
  const auto site = site_hosts(*Url::parse("https://www.youtube.com/"), "youtu.be");
  using enum LaunchDestination;
  struct Case {
    std::string argument;
    std::optional<LaunchLink> link;
  };
  const std::vector<Case> cases = {
      {"https://www.youtube.com/watch?v=abc", LaunchLink{main_window, "https://www.youtube.com/watch?v=abc"}},
      {"https://youtube.com/", LaunchLink{main_window, "https://youtube.com/"}},
      {"https://m.youtube.com/watch?v=abc", LaunchLink{main_window, "https://m.youtube.com/watch?v=abc"}},
      {"http://music.youtube.com", LaunchLink{main_window, "http://music.youtube.com/"}},
      {"HTTPS://WWW.YOUTUBE.COM/Watch", LaunchLink{main_window, "https://www.youtube.com/Watch"}},
      {"https://youtu.be/abc?t=3", LaunchLink{main_window, "https://youtu.be/abc?t=3"}},
      {"https://www.youtube.com:8443/", LaunchLink{main_window, "https://www.youtube.com:8443/"}},
      // Look-alikes are other sites.
      {"https://notyoutube.com/", LaunchLink{default_browser, "https://notyoutube.com/"}},
      {"https://youtube.com.example.org/", LaunchLink{default_browser, "https://youtube.com.example.org/"}},
      {"https://www.youtube.com@evil.example/", LaunchLink{default_browser, "https://www.youtube.com@evil.example/"}},
      {"https://sub.youtu.be/x", LaunchLink{default_browser, "https://sub.youtu.be/x"}},
      {"https://example.org/a b", LaunchLink{default_browser, "https://example.org/a%20b"}},
      // Everything else is ignored.
      {"", std::nullopt},
      {"--no-sandbox", std::nullopt},
      {"www.youtube.com/watch", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"ftp://www.youtube.com/", std::nullopt},
      {"vidloom://x", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(launch_link_for(c.argument, site), c.link);
  }
}

TEST(LaunchLinks, AHomeOnAnAddressOrWithoutWwwNamesItsOwnHosts) {
  const auto loopback = site_hosts(*Url::parse("http://127.0.0.1:8000/"), "");
  EXPECT_EQ(launch_link_for("http://127.0.0.1:9000/watch", loopback)->destination, LaunchDestination::main_window);
  // A last label that is a number makes a URL parser read the host as an IPv4 address; five parts
  // are too many, so the address is invalid and ignored instead of going to the browser.
  EXPECT_EQ(launch_link_for("http://x.127.0.0.1/", loopback), std::nullopt) << "not a host of its own";
  // The host's name is what counts: localhost is not treated as 127.0.0.1.
  EXPECT_EQ(launch_link_for("http://localhost:8000/", loopback)->destination, LaunchDestination::default_browser);

  const auto bare = site_hosts(*Url::parse("https://example.com/"), "ex.am");
  EXPECT_EQ(launch_link_for("https://a.example.com/", bare)->destination, LaunchDestination::main_window);
  EXPECT_EQ(launch_link_for("https://ex.am/x", bare)->destination, LaunchDestination::main_window);
  // "www.com" is a host of its own, not the site "com".
  const auto www = site_hosts(*Url::parse("https://www.com/"), "");
  EXPECT_EQ(launch_link_for("https://other.com/", www)->destination, LaunchDestination::default_browser);
  EXPECT_EQ(launch_link_for("https://a.www.com/", www)->destination, LaunchDestination::main_window);
}

TEST(LaunchLinks, TheProgramsSettingsTakeTheSiteFromTheHomeAddressAndTheShortLinksFromYoutuBe) {
  const auto settings = make_app_settings(compiled_values());
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->launch_link);
  EXPECT_EQ(settings->launch_link("https://youtu.be/abc")->destination, LaunchDestination::main_window);
  EXPECT_EQ(settings->launch_link("https://m.youtube.com/")->destination, LaunchDestination::main_window);
  EXPECT_EQ(settings->launch_link("https://example.org/")->destination, LaunchDestination::default_browser);
  EXPECT_EQ(settings->launch_link("--version"), std::nullopt);
}

TEST(CommandLine, TheFirstOfVersionOrHelpDecidesAndEverythingElseRuns) {
  using enum CommandLineAction;
  // Options are matched whole and case-sensitively, so the four near misses in the last row run
  // the program. An address before --version does not hide it, and of two options the earlier one
  // wins.
  const std::vector<std::pair<std::vector<std::string>, CommandLineAction>> cases = {
      {{}, run},
      {{"https://www.youtube.com/"}, run},
      {{"--version"}, print_version},
      {{"--help"}, print_help},
      {{"-h"}, print_help},
      {{"https://www.youtube.com/", "--version"}, print_version},
      {{"--help", "--version"}, print_help},
      {{"--versions", "-help", "-V", "version"}, run},
  };
  for (const auto& [arguments, action] : cases) {
    EXPECT_EQ(command_line_action(arguments), action) << testing::PrintToString(arguments);
  }
  EXPECT_EQ(version_text("Vidloom", "1.2.2"), "Vidloom 1.2.2\n");
  EXPECT_TRUE(help_text("Vidloom", "An unofficial client for YouTube").starts_with("Usage: vidloom [ADDRESS...]\n"));
}

}  // namespace
}  // namespace vidloom
