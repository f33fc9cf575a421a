// A progress window of the shell: what it shows, and the id by which the
// core names it to the backend.
//
//   ProgressView view{.heading = "Downloading Vidloom 1.3.0", .detail = "1.3 MB of 45.6 MB", .fraction = 0.03};
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vidloom {

struct ProgressId {
  std::uint64_t value = 0;
  friend bool operator==(const ProgressId&, const ProgressId&) = default;
};

// Two lines over a bar with Cancel below. `fraction` runs from 0 to 1; with
// none the bar only shows that work goes on.
struct ProgressView {
  std::string heading;
  std::string detail;
  std::optional<double> fraction;
  friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

}  // namespace vidloom
