// A strict JSON reader that also notes a key given twice in one object, which
// the ordinary reader silently collapses: one value, only whitespace after it,
// UTF-8 strings, no comments. No exceptions leave it.
//
//   auto parsed = read_json(R"({"a": 1, "a": 2})");
//   parsed->duplicate_key;  // "a"
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vidloom {

struct JsonValue {
  nlohmann::json value;
  // The first key that occurred twice in the same object, anywhere in the value.
  std::optional<std::string> duplicate_key;
};

// Fails with the reader's message when the text is not exactly one JSON value.
[[nodiscard]] std::expected<JsonValue, std::string> read_json(std::string_view text);

}  // namespace vidloom
