// A JSON value written out as compact text that pages read: kept to ASCII,
// with invalid UTF-8 in strings replaced rather than refused.
//
//   json_text(nlohmann::json{{"name", "B\xC3\xBC"}});  // {"name":"B\u00fc"}
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vidloom {

[[nodiscard]] std::string json_text(const nlohmann::json& value);

}  // namespace vidloom
