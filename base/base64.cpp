/*
 * Decodes in a single pass. Padding is measured and set aside first, then each character becomes
 * six bits through a lookup table, and four of them make three bytes. A short final group is
 * handled after the loop.
 */
#include "base/base64.hpp"

#include <array>

namespace vidloom {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xff;

// Built at compile time with an entry for each byte value, so a lookup needs no range check.
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}();

std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Visible ASCII is quoted as it is; other bytes are shown in hex, so a line feed reads `byte
  // 0x0a` and cannot break up the message.
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
  constexpr std::string_view kHex = "0123456789abcdef";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0x0f];
}

std::string at_offset(std::string_view what, std::size_t offset) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected("invalid length " + std::to_string(text.size()) + ", expected a multiple of 4");
  }
  std::size_t padding = 0;
  // Non-empty text has at least four characters here, so reading the second to last is in range. A
  // third `=` stays in the data and is refused in the loop.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_end = text.size() - padding;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const std::uint8_t sextet = kSextets[static_cast<unsigned char>(text[i])];
    if (sextet == kNotInAlphabet) {
      if (text[i] == '=') return std::unexpected(at_offset("invalid padding", i));
      return std::unexpected(at_offset("invalid character " + describe(text[i]), i));
    }
    group = group << 6 | sextet;
    if (i % 4 == 3) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  // A padded final group holds 2 or 3 sextets: 12 or 18 bits for 1 or 2 bytes.
  if (padding == 2) {
    if ((group & 0x0f) != 0) return std::unexpected(at_offset("invalid trailing bits", data_end - 1));
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (padding == 1) {
    // Leftover bits must be zero, so that one byte sequence has one spelling. For `aGk=` the
    // sextets 26, 6 and 36 give 106916: its low two bits are zero, shifting by 10 gives 104 (`h`),
    // and by 2 gives low byte 105 (`i`).
    if ((group & 0x03) != 0) return std::unexpected(at_offset("invalid trailing bits", data_end - 1));
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

}  // namespace vidloom
