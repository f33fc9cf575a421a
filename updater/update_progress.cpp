/*
 * Builds the texts and the bar fraction for the progress window's download and verify stages, and
 * the message for a failed update. Byte counts use decimal units, so 1 kB is 1000 bytes.
 */
#include "updater/update_progress.hpp"

#include <algorithm>
#include <cstdio>

namespace vidloom {
namespace {

// One decimal place below 100 of a unit, none above: "1.3 MB", "456 MB";
// two for gigabytes, where a tenth is a long wait.
std::string scaled(std::uint64_t bytes, std::uint64_t unit, std::string_view name, int places) {
  const double value = static_cast<double>(bytes) / static_cast<double>(unit);
  char text[32];
  // A string_view need not end in a null character, so the unit name is printed with an explicit
  // length. With two places, 2,500,000,000 bytes become "2.50 GB".
  std::snprintf(text, sizeof text, "%.*f %.*s", value >= 100.0 ? 0 : places, value, static_cast<int>(name.size()),
                name.data());
  return text;
}

}  // namespace

std::string update_progress_title(std::string_view product_name) {
  return "Updating " + std::string(product_name);
}

std::string byte_count_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  if (bytes < 1000 * 1000) return scaled(bytes, 1000, "kB", 1);
  if (bytes < 1000 * 1000 * 1000) return scaled(bytes, 1000 * 1000, "MB", 1);
  return scaled(bytes, 1000 * 1000 * 1000, "GB", 2);
}

UpdateProgressView download_progress_view(std::string_view product_name, std::string_view version,
                                          std::uint64_t received, std::optional<std::uint64_t> total) {
  UpdateProgressView view;
  view.heading = "Downloading " + std::string(product_name) + " " + std::string(version);
  view.detail = byte_count_text(received);
  if (total) {
    view.detail += " of " + byte_count_text(*total);
    // A total of zero counts as complete, which avoids dividing by zero. The cap holds the bar at
    // full when more arrives than announced: 120 of 100 bytes gives 1.0. Without a total the
    // fraction keeps its default.
    view.fraction = *total == 0 ? 1.0 : std::min(1.0, static_cast<double>(received) / static_cast<double>(*total));
  }
  return view;
}

UpdateProgressView verify_progress_view(std::string_view product_name, std::string_view version) {
  return {
      .heading = "Verifying " + std::string(product_name) + " " + std::string(version), .detail = "", .fraction = 1.0};
}

std::string update_failed_message(std::string_view product_name, std::string_view version, const UpdateError& error) {
  return "The update to " + std::string(product_name) + " " + std::string(version) + " failed.\n\n" + error.message();
}

}  // namespace vidloom
