/*
 * Composes the texts and bar fractions of the progress window and the failure message. The
 * functions keep no state and only build values, so each view is complete in itself and can
 * replace the one before.
 */
#include "updater/flow/update_progress.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace vidloom {
namespace {

struct Unit {
  std::uint64_t size;
  std::string_view name;
  // Places below a hundred of the unit; none above.
  int places;
};

constexpr Unit kUnits[] = {{1000, "kB", 1}, {1000 * 1000, "MB", 1}, {1000 * 1000 * 1000, "GB", 2}};

}  // namespace

std::string update_progress_title(std::string_view product_name) {
  return "Updating " + std::string(product_name);
}

std::string byte_count_text(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  // Each unit is tried on its rounded text: 999,600 bytes prints as "1000" in kB, so the loop
  // moves on and gives "1.0 MB". The last unit takes whatever is left, so 5,000,000,000,000 bytes
  // read "5000 GB". The reference matters, as the address of `unit` is compared with the table's
  // last element.
  for (const auto& unit : kUnits) {
    const double value = static_cast<double>(bytes) / static_cast<double>(unit.size);
    const int places = value >= 100.0 ? 0 : unit.places;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    // What rounds up to a thousand is one of the next unit.
    if (std::strtod(text, nullptr) >= 1000.0 && &unit != &kUnits[std::size(kUnits) - 1]) continue;
    return std::string(text) + " " + std::string(unit.name);
  }
  return {};
}

UpdateProgressView download_progress_view(std::string_view product_name, std::string_view version,
                                          std::uint64_t received, std::optional<std::uint64_t> total) {
  UpdateProgressView view;
  view.heading = "Downloading " + std::string(product_name) + " " + std::string(version);
  view.detail = byte_count_text(received);
  if (total) {
    view.detail += " of " + byte_count_text(*total);
    // A total of 0 would divide zero by zero, so it shows a full bar; the cap covers more bytes
    // received than announced.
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
