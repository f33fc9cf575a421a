// What the shell needs of the program's settings: the window set and what
// each window loads, the default window icon, who the program is (for the
// browsing-data folder and the page's application queries) and the page
// settings of local windows. The program's own settings record extends it.
//
//   ShellSettings settings;
//   settings.windows.push_back(WindowSpec{.label = "main", .address = ExternalAddress{"https://example.com/"}});
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/load_failure_page.hpp"

namespace vidloom {

// An absolute address loaded unchanged.
struct ExternalAddress {
  std::string url;
};

// The path of a built-in page, resolved against the local origin.
struct LocalAddress {
  std::string path;
};

using WindowAddress = std::variant<ExternalAddress, LocalAddress>;

enum class WindowTheme { light, dark };

// Sizes and positions are logical pixels; the window's monitor scale factor
// turns them into physical pixels.
struct WindowSpec {
  std::string label;
  WindowAddress address;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool fullscreen = false;
  // Carried, not applied: a window takes the focus when it is shown.
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drop_enabled = true;
  std::optional<std::string> user_agent;
  // Absent: the frame follows the system's light or dark mode.
  std::optional<WindowTheme> theme;
};

// 16 x 16 pixels, red, green, blue, alpha, rows from the top.
struct WindowIcon {
  static constexpr int kSize = 16;
  std::array<std::uint8_t, static_cast<std::size_t>(kSize) * kSize * 4> rgba{};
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

// Where an address the program is given at start (its own arguments, or a
// later start's handed over) goes.
enum class LaunchDestination : std::uint8_t { main_window, default_browser };

struct LaunchLink {
  LaunchDestination destination = LaunchDestination::default_browser;
  std::string address;
  friend bool operator==(const LaunchLink&, const LaunchLink&) = default;
};

struct ShellSettings {
  // The first window is the main window: the one a later start raises, that
  // opens the site's links the program is given and whose place is kept.
  std::vector<WindowSpec> windows;
  // Given to every window that brings no icon of its own.
  std::optional<WindowIcon> window_icon;
  // Names the per-user browsing-data folder.
  std::string identifier;
  // What a local page's application queries answer.
  std::string app_name;
  std::string app_version;
  bool global_page_api = true;
  std::optional<std::string> content_security_policy;
  bool freeze_object_prototype = false;
  // Addresses a local page may open in the default browser.
  std::optional<std::regex> open_url_pattern;
  // Parses an address that is about to leave for the default browser and
  // gives it back serialised, or nothing when it is no http or https address
  // with a host: only such a text reaches the system. Unset, an address
  // leaves as it is once it passed the shell's own check.
  std::function<std::optional<std::string>(std::string_view)> serialise_web_address;
  PageApiCommands page_api_commands;
  // How long a load of the website may go without an answer before the
  // window shows the failure page; test builds shorten it.
  std::chrono::milliseconds answer_timeout = kAnswerTimeout;
  // What an argument of a start is: a link for the main window or the
  // default browser, or nothing when it is ignored. Unset, every argument is.
  std::function<std::optional<LaunchLink>(std::string_view)> launch_link;
};

}  // namespace vidloom
