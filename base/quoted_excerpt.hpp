// Outside text quoted inside an error message, cut to a readable length so
// that a huge input does not become a huge message.
//
//   "invalid port `" + quoted_excerpt(port_text) + "`"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vidloom {

// How much of an input an error message quotes, in bytes.
inline constexpr std::size_t kQuotedExcerptLength = 64;
// Stands after a cut excerpt.
inline constexpr std::string_view kExcerptCutMarker = "\xE2\x80\xA6";  // "…"

// The text itself when it is short; otherwise its first bytes, never ending
// inside a UTF-8 sequence, followed by the cut marker.
[[nodiscard]] inline std::string quoted_excerpt(std::string_view text) {
  if (text.size() <= kQuotedExcerptLength) return std::string(text);
  std::size_t end = kQuotedExcerptLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(kExcerptCutMarker);
}

}  // namespace vidloom
