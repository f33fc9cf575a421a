// The whole compiled-in configuration of the program: product facts, the
// window set, the updater section, the window icon and the page settings.
// Built once by `make_app_settings` before anything else and read-only after.
//
//   const AppSettings settings = make_app_settings(compiled_values());
//   settings.windows.front().label;  // "main"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/window_spec.hpp"
#include "updater/updater_settings.hpp"
#include "updater/version.hpp"

namespace vidloom {

struct ProductInfo {
  std::string name;
  Version version;
  std::string description;
  std::string authors;
  std::string identifier;
};

// 16 x 16 pixels, red, green, blue, alpha, rows from the top.
struct WindowIcon {
  static constexpr int kSize = 16;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

// The page commands that local pages may call; everything not listed here
// answers that it is not allowed.
struct PageApiCommands {
  bool app_queries = true;
  bool window_queries = true;
  bool events = true;
  bool ask_dialog = true;
  bool open_in_browser = true;
};

struct AppSettings {
  ProductInfo product;
  std::vector<WindowSpec> windows;
  UpdaterSettings updater;
  std::optional<WindowIcon> window_icon;
  std::string local_content_dir;
  bool global_page_api = true;
  std::optional<std::string> content_security_policy;
  bool freeze_object_prototype = false;
  std::optional<std::regex> open_url_pattern;
  PageApiCommands page_api_commands;
};

// The three values that the build compiles in (see the README).
struct CompiledValues {
  std::string home_address;
  std::string update_endpoint;
  std::string update_public_key;
};

// The values this executable was built with.
[[nodiscard]] CompiledValues compiled_values();

// Builds the settings from the constants and the compiled-in values. The
// constants are valid; the compiled-in values are checked, so a build with a
// malformed address fails at start with a clear error instead of misbehaving.
[[nodiscard]] std::expected<AppSettings, std::string> make_app_settings(const CompiledValues& values);

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kSplashWindowLabel = "splashscreen";

}  // namespace vidloom
