/*
 * Writes JSON through dump, which under its default strict handler would throw on invalid UTF-8.
 */
#include "base/json_text.hpp"

namespace vidloom {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace vidloom
