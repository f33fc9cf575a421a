/*
 * Validates UTF-8 from front to back: valid_utf8_prefix skips ASCII in blocks and passes other
 * positions to utf8_sequence, whose first zero length ends the scan.
 */
#include "base/utf8.hpp"

#include <cstring>

namespace vidloom {

std::size_t utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& maximal) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  // Just the second byte can have a narrower range: E0 82 fails because 0x82 is below 0xa0, which
  // rules out overlong forms.
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    needed = 2;
    if (lead == 0xe0) lower = 0xa0;
    if (lead == 0xed) upper = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    needed = 3;
    if (lead == 0xf0) lower = 0x90;
    if (lead == 0xf4) upper = 0x8f;
  } else {
    maximal = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (at + i >= bytes.size() || bytes[at + i] < lower || bytes[at + i] > upper) {
      // In E2 82 41 the mismatch comes at i = 2, so the subpart is two bytes long.
      maximal = i;
      return 0;
    }
    lower = 0x80;
    upper = 0xbf;
  }
  return needed + 1;
}

std::size_t valid_utf8_prefix(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  std::size_t maximal = 0;
  while (at < bytes.size()) {
    // Texts are mostly ASCII: skip it eight bytes at a time.
    while (at + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      // The mask tests the top bit of all eight bytes at once, so byte order does not matter.
      if ((word & 0x8080808080808080u) != 0) break;
      at += 8;
    }
    if (at == bytes.size()) break;
    const auto length = utf8_sequence(bytes, at, maximal);
    if (length == 0) break;
    at += length;
  }
  return at;
}

}  // namespace vidloom
