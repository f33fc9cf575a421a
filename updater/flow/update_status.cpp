/*
 * Serialises a status and an optional error as one line of JSON.
 */
#include "updater/flow/update_status.hpp"

#include <nlohmann/json.hpp>

namespace vidloom {

std::string update_status_payload(std::string_view status, std::optional<std::string_view> error) {
  nlohmann::ordered_json payload;
  payload["status"] = std::string(status);
  payload["error"] = error ? nlohmann::ordered_json(std::string(*error)) : nlohmann::ordered_json(nullptr);
  // The library's default handler would throw on invalid UTF-8 instead.
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vidloom
