// Which addresses given to the program belong to the website: the home
// address's site (its host without a leading "www.", and every subdomain of
// it) and the site's short-link host. Those open in the main window; any
// other http or https address goes to the default browser, and every other
// argument is ignored.
//
//   const auto site = site_hosts(home, kShortLinkHost);
//   launch_link_for("https://youtu.be/abc", site);  // main window
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "host/shell_settings.hpp"

namespace vidloom {

struct SiteHost {
  std::string name;
  bool with_subdomains = false;
};

// A host that is an IP address matches only itself.
[[nodiscard]] std::vector<SiteHost> site_hosts(const Url& home, std::string_view short_link_host);

// The address as the URL Standard serialises it, or nothing for an argument
// that is no http or https address with a host.
[[nodiscard]] std::optional<LaunchLink> launch_link_for(std::string_view argument, std::span<const SiteHost> site);

}  // namespace vidloom
