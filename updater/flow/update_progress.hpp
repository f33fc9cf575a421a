// What the user sees of an update after saying Yes: the progress window of
// the download and the verification, with its texts, and the box that tells
// of a failure. The texts are decided here, once for every platform; the
// shell only shows them.
//
//   auto view = download_progress_view("Vidloom", "1.3.0", 1'260'000, 45'600'000);
//   view.detail;  // "1.3 MB of 45.6 MB"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace vidloom {

// The progress window's lines and its bar: `fraction` from 0 to 1, or none
// when the total is not known (the bar then only shows that work goes on).
struct UpdateProgressView {
  std::string heading;
  std::string detail;
  std::optional<double> fraction;

  friend bool operator==(const UpdateProgressView&, const UpdateProgressView&) = default;
};

inline constexpr std::string_view kUpdateFailedTitle = "Update Failed";

// "Updating Vidloom".
[[nodiscard]] std::string update_progress_title(std::string_view product_name);
// "Downloading Vidloom 1.3.0", and "1.3 MB of 45.6 MB" (or "1.3 MB" without
// a total).
[[nodiscard]] UpdateProgressView download_progress_view(std::string_view product_name, std::string_view version,
                                                        std::uint64_t received, std::optional<std::uint64_t> total);
// "Verifying Vidloom 1.3.0", the bar full.
[[nodiscard]] UpdateProgressView verify_progress_view(std::string_view product_name, std::string_view version);
// "512 bytes", "1.5 kB", "45.6 MB", "1.25 GB": decimal units, as the
// desktop's file managers count.
[[nodiscard]] std::string byte_count_text(std::uint64_t bytes);
// "The update to Vidloom 1.3.0 failed." and the error's own text.
[[nodiscard]] std::string update_failed_message(std::string_view product_name, std::string_view version,
                                                const UpdateError& error);

// How the flow reaches the screen. Every member may be left empty: nothing
// is shown then.
struct UpdateScreens {
  // Opens a progress window titled `title` and returns its handle.
  // `cancelled` may be called from any thread once the user cancels.
  std::function<std::uint64_t(std::string title, UpdateProgressView view, std::function<void()> cancelled)>
      open_progress;
  // Any number of times; the shell shows only as many as it can.
  std::function<void(std::uint64_t progress, UpdateProgressView view)> update_progress;
  std::function<void(std::uint64_t progress)> close_progress;
  // An information box with the error icon; the flow does not wait for it.
  std::function<void(std::string title, std::string message)> show_failure;
};

}  // namespace vidloom
