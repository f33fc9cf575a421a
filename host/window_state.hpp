// What the main window keeps between runs: its normal (not maximised, not
// fullscreen) outer position and client size in physical pixels, and whether
// it was maximised. Written to a small text file in the browsing-data folder
// when the window closes, read at the next start and used only when the
// window still fits on a connected monitor.
//
//   auto state = parse_window_state(text);
//   if (state && fits_on_a_monitor(*state, monitors)) request.placement = placement_of(*state);
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/window_geometry.hpp"

namespace vidloom {

struct SavedWindowState {
  PhysicalPoint position;
  PhysicalSize client_size;
  bool maximized = false;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// The file's name inside the browsing-data folder.
inline constexpr std::string_view kWindowStateFileName = "window-state";

// A file longer than this is not one the program wrote.
inline constexpr std::size_t kWindowStateMaxBytes = 1024;

// The text written to the file: a first line naming the format, then one
// `key value` line for each of x, y, width, height and maximized.
[[nodiscard]] std::string format_window_state(const SavedWindowState& state);

// Nothing for anything the program would not have written: another first
// line, a missing, repeated or unknown key, a value that is not a whole
// number in range, a size below one pixel, or a file too long.
[[nodiscard]] std::optional<SavedWindowState> parse_window_state(std::string_view text);

// Whether the window's outer corner and its whole client area lie on one of
// the monitors.
[[nodiscard]] bool fits_on_a_monitor(const SavedWindowState& state, std::span<const MonitorRect> monitors);

// Reads the file; nothing when it is missing, unreadable or not valid.
[[nodiscard]] std::optional<SavedWindowState> read_window_state(const std::filesystem::path& file);

// Writes the file through a temporary file beside it, readable only by the
// user, so that an interrupted write leaves the previous state.
[[nodiscard]] std::expected<void, std::string> write_window_state(const std::filesystem::path& file,
                                                                  const SavedWindowState& state);

}  // namespace vidloom
