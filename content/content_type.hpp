// Content types of local responses: a signature sniffer for common binary and
// text formats, and the extension table for everything it does not name.
//
//   resolve_content_type(bytes, "assets/logo-text.svg")  // "image/svg+xml"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vidloom {

// The type named by the leading bytes, or nothing when no signature matches.
[[nodiscard]] std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The type by the text after the last "." of the name (the whole name without a
// "."), compared exactly; unknown extensions are "text/html".
[[nodiscard]] std::string_view extension_content_type(std::string_view name);

// Names ending in ".svg" go by their extension; otherwise the sniffer decides,
// unless it names nothing or "text/plain", and then the extension does.
[[nodiscard]] std::string resolve_content_type(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace vidloom
