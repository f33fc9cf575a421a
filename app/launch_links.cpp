/*
 * Sorts web addresses by host. site_hosts derives the list of accepted hosts from the home
 * address, and launch_link_for compares an argument's parsed host with that list.
 */
#include "app/launch_links.hpp"

#include <algorithm>

namespace vidloom {
namespace {

// A rough test by shape, meant for hosts taken from a parsed URL: a bracket marks IPv6, digits and
// dots alone mark IPv4.
bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool matches(const SiteHost& site, std::string_view host) {
  if (host == site.name) return true;
  // The dot test keeps lookalikes out. For `example.com`, `m.example.com` has a dot at index 13 -
  // 11 - 1 = 1 and matches; `notexample.com` has `t` at index 2 and does not.
  return site.with_subdomains && host.size() > site.name.size() + 1 && host.ends_with(site.name) &&
         host[host.size() - site.name.size() - 1] == '.';
}

}  // namespace

std::vector<SiteHost> site_hosts(const Url& home, std::string_view short_link_host) {
  std::vector<SiteHost> hosts;
  std::string_view host = home.host();
  if (is_ip_address(host)) {
    hosts.push_back({std::string(host), false});
  } else {
    if (host.starts_with("www.") && host.find('.', 4) != std::string_view::npos) host.remove_prefix(4);
    hosts.push_back({std::string(host), true});
  }
  if (!short_link_host.empty()) hosts.push_back({std::string(short_link_host), false});
  return hosts;
}

std::optional<LaunchLink> launch_link_for(std::string_view argument, std::span<const SiteHost> site) {
  auto url = Url::parse(argument);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return std::nullopt;
  const bool on_site = std::ranges::any_of(site, [&](const SiteHost& entry) { return matches(entry, url->host()); });
  return LaunchLink{.destination = on_site ? LaunchDestination::main_window : LaunchDestination::default_browser,
                    .address = url->href()};
}

}  // namespace vidloom
