// Date-times in RFC 3339 form ("2023-04-01T12:00:00.5+02:00"), kept with the
// offset they were written with.
//
//   auto date = parse_rfc3339("2023-04-01T12:00:00Z");
//   date->offset_minutes;  // 0
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vidloom {

struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  // 60 only for a leap second.
  int second = 0;
  std::uint32_t nanosecond = 0;
  // Local time minus UTC; "Z" and "-00:00" are both 0.
  int offset_minutes = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Accepts "date T time offset" exactly as RFC 3339 section 5.6 writes it
// ("T" and "Z" in either case); digits beyond nanoseconds are dropped.
[[nodiscard]] std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// The canonical form: "T", fraction only when not zero, "Z" for offset 0.
[[nodiscard]] std::string to_rfc3339(const DateTime& date);

}  // namespace vidloom
