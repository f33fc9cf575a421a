// The reason phrases of the HTTP status codes registered with IANA (the
// HTTP Status Code Registry, RFC 9110 and its companions).
//
//   http_reason_phrase(404);  // "Not Found"
//   http_reason_phrase(599);  // std::nullopt
#pragma once

#include <optional>
#include <string_view>

namespace vidloom {

// Absent for codes that are unassigned, or registered only as "(Unused)".
[[nodiscard]] std::optional<std::string_view> http_reason_phrase(int status);

}  // namespace vidloom
