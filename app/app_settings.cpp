/*
 * Checks the version, the two addresses and the two timers in turn and, once all pass, copies them
 * with the constants into one AppSettings. The first bad value ends the work with a message that
 * names it, so a caller never gets half-filled settings. Beside plain data the result carries two
 * callables, one that normalises web addresses and one that sorts launch arguments.
 */
#include "app/app_settings.hpp"

#include <string>

#include "app/launch_links.hpp"
#include "app/window_icon.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kProductName = "Vidloom";
constexpr std::string_view kProductVersion = VIDLOOM_VERSION_TEXT;
constexpr std::string_view kProductDescription = "An unofficial client for YouTube";
constexpr std::string_view kProductAuthors = "you";
constexpr std::string_view kProductIdentifier = "com.vidloom.app";
constexpr std::string_view kOpenUrlPattern = "^https?://";
constexpr std::string_view kLocalContentDir = "../src";
constexpr std::string_view kSplashPage = "splashscreen.html";
// The website's short links, which open in the main window like its own addresses.
constexpr std::string_view kShortLinkHost = "youtu.be";

WindowSpec main_window(std::string home_address) {
  WindowSpec spec;
  spec.label = std::string(kMainWindowLabel);
  spec.address = ExternalAddress{std::move(home_address)};
  spec.title = std::string(kProductName);
  spec.width = 1500;
  spec.height = 750;
  spec.center = true;
  spec.resizable = true;
  // Stays hidden until the splash hand-over shows it; the start-up hook finds it by the label set
  // above.
  spec.visible = false;
  spec.decorations = true;
  spec.always_on_top = false;
  return spec;
}

WindowSpec splash_window() {
  WindowSpec spec;
  spec.label = std::string(kSplashWindowLabel);
  spec.address = LocalAddress{std::string(kSplashPage)};
  spec.title = std::string(kProductName);
  spec.width = 450;
  spec.height = 200;
  spec.center = true;
  spec.resizable = false;
  spec.visible = true;
  spec.decorations = false;
  spec.always_on_top = true;
  return spec;
}

}  // namespace

std::optional<std::string> serialise_web_address(std::string_view address) {
  auto url = Url::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return std::nullopt;
  return url->href();
}

std::expected<AppSettings, std::string> make_app_settings(const CompiledValues& values) {
  auto version = Version::parse(kProductVersion);
  if (!version) return std::unexpected("product version: " + version.error());

  auto home = Url::parse(values.home_address);
  if (!home) return std::unexpected("home address `" + values.home_address + "`: " + home.error());
  auto endpoint = Url::parse(values.update_endpoint);
  if (!endpoint) {
    return std::unexpected("update endpoint `" + values.update_endpoint + "`: " + endpoint.error());
  }

  // Zero is refused like a negative value; 1 ms is the shortest that passes.
  if (values.splash_duration <= std::chrono::milliseconds::zero()) {
    return std::unexpected("splash duration " + std::to_string(values.splash_duration.count()) +
                           " ms: must be more than 0 ms");
  }
  if (values.answer_timeout <= std::chrono::milliseconds::zero()) {
    return std::unexpected("answer timeout " + std::to_string(values.answer_timeout.count()) +
                           " ms: must be more than 0 ms");
  }

  AppSettings settings;
  settings.product = ProductInfo{
      .name = std::string(kProductName),
      .version = *std::move(version),
      .description = std::string(kProductDescription),
      .authors = std::string(kProductAuthors),
      .identifier = std::string(kProductIdentifier),
  };
  // Copied from product, which must be filled first, so both places hold the same text.
  settings.identifier = settings.product.identifier;
  settings.app_name = settings.product.name;
  settings.app_version = settings.product.version.to_string();
  // The main window goes in first, so windows.front() is the main one. It gets the address as the
  // parser serialised it, not the raw text.
  settings.windows.push_back(main_window(home->href()));
  settings.windows.push_back(splash_window());
  settings.updater.active = values.self_update;
  settings.updater.show_prompt = true;
  // Moved out, so endpoint must not be read below; home stays whole because site_hosts still needs
  // it.
  settings.updater.endpoints.push_back(*std::move(endpoint));
  settings.updater.public_key = values.update_public_key;
  settings.updater.install_mode = UpdateInstallMode::basic_ui;
  settings.updater.package_tools = {.pkexec = values.package_tools_folder + "/pkexec",
                                    .apt_get = values.package_tools_folder + "/apt-get"};
  settings.window_icon = make_window_icon();
  settings.local_content_dir = std::string(kLocalContentDir);
  settings.splash_duration = values.splash_duration;
  settings.answer_timeout = values.answer_timeout;
  settings.global_page_api = true;
  settings.freeze_object_prototype = false;
  // The pattern covers only the start of an address, so it suits regex_search; regex_match would
  // reject anything after the "//".
  settings.open_url_pattern.emplace(std::string(kOpenUrlPattern), std::regex::ECMAScript);
  settings.serialise_web_address = serialise_web_address;
  // The host list is worked out once and owned by the lambda, which outlives the local home.
  settings.launch_link = [site = site_hosts(*home, kShortLinkHost)](std::string_view argument) {
    return launch_link_for(argument, site);
  };
  return settings;
}

}  // namespace vidloom
