// The whole compiled-in configuration of the program: product facts, the
// window set, the updater section, the window icon and the page settings.
// Built once by `make_app_settings` before anything else and read-only after.
//
//   const AppSettings settings = make_app_settings(compiled_values());
//   settings.windows.front().label;  // "main"
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shell_settings.hpp"
#include "updater/release/version.hpp"
#include "updater/updater_settings.hpp"

namespace vidloom {

struct ProductInfo {
  std::string name;
  Version version;
  std::string description;
  std::string authors;
  std::string identifier;
};

// The shell's part (windows, icon, page settings) comes from `ShellSettings`,
// which the shell reads without knowing the rest.
struct AppSettings : ShellSettings {
  ProductInfo product;
  UpdaterSettings updater;
  std::string local_content_dir;
  // How long the splash window stays before the main window shows.
  std::chrono::milliseconds splash_duration{5000};
};

// The three values that the build compiles in (see the README), with the
// folder of the package tools and the two timers, which test builds shorten.
struct CompiledValues {
  std::string home_address;
  std::string update_endpoint;
  std::string update_public_key;
  // The folder of pkexec and apt-get, which install a Debian package.
  std::string package_tools_folder = "/usr/bin";
  // False in a build without the self-update: the updater is inactive.
  bool self_update = true;
  // The splash phase and the answer timer of a load of the website; both
  // must be longer than nothing.
  std::chrono::milliseconds splash_duration{5000};
  std::chrono::milliseconds answer_timeout{30000};
};

// An http or https address with a host, parsed and serialised as the URL
// Standard says (tabs and line feeds dropped, the host in its ASCII form), or
// nothing: what the shell hands to the default browser.
[[nodiscard]] std::optional<std::string> serialise_web_address(std::string_view address);

// The values this executable was built with.
[[nodiscard]] CompiledValues compiled_values();

// Builds the settings from the constants and the compiled-in values. The
// constants are valid; the compiled-in values are checked, so a build with a
// malformed address fails at start with a clear error instead of misbehaving.
[[nodiscard]] std::expected<AppSettings, std::string> make_app_settings(const CompiledValues& values);

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSplashWindowLabel = "splashscreen";

}  // namespace vidloom
