// The payload of the update status page event: {"status":"ERROR","error":"..."},
// members in that order, "error" null when the status is not an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

inline constexpr std::string_view kUpdateStatusError = "ERROR";

// Texts that are not valid UTF-8 have the bad bytes replaced, so the payload
// is always valid JSON.
[[nodiscard]] std::string update_status_payload(std::string_view status, std::optional<std::string_view> error);

}  // namespace vidloom
