// The definition of one window of the window set and what it loads.
#pragma once

#include <optional>
#include <string>
#include <variant>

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

}  // namespace vidloom
