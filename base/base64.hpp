// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4),
// decoded strictly: the length is a multiple of four, padding stands only at
// the end, the bits a final group leaves over are zero, and nothing else
// (no whitespace, no line breaks) is allowed.
//
//   auto bytes = base64_decode("aGk=");  // {'h', 'i'}
//   base64_decode("aGk").error();        // "invalid length 3, expected a multiple of 4"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vidloom {

// The bytes, or a short message naming what is wrong and where.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace vidloom
