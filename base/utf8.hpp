// UTF-8 as Unicode defines it well-formed (shortest forms only, no
// surrogates, nothing above U+10FFFF), read one sequence at a time.
//
//   is_valid_utf8("B\xC3\xBC" "cher");        // true
//   is_valid_utf8("\xE0\x82\x80");            // false: an overlong form
//   valid_utf8_prefix(as_utf8_bytes("a\xFF"));  // 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vidloom {

// The bytes of a text, for the functions below.
[[nodiscard]] inline std::span<const std::uint8_t> as_utf8_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The length of the well-formed UTF-8 sequence at `at` (which must lie inside
// `bytes`), or 0 when the bytes there begin an ill-formed one; `maximal` is
// then set to the length of its maximal subpart, which one replacement
// character stands for.
[[nodiscard]] std::size_t utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& maximal);

// The length of the longest well-formed UTF-8 prefix.
[[nodiscard]] std::size_t valid_utf8_prefix(std::span<const std::uint8_t> bytes);

[[nodiscard]] inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}
[[nodiscard]] inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(as_utf8_bytes(text));
}

}  // namespace vidloom
