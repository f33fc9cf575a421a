/*
 * Reads the text of minisign public key and signature files into fixed-size fields. A line cursor
 * is passed from helper to helper, so the order of the calls is the order of lines the format
 * requires. Each Base64 line is checked for its exact length before it is cut into algorithm, key
 * id and payload. Only the form is checked here; no signature is verified against a key.
 */
#include "updater/signature/minisign.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "base/base64.hpp"

namespace vidloom {
namespace {

constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

// Keys and legacy signatures carry the same two bytes. The prehashed mark differs just in the case
// of its second letter, so the comparison must stay case-sensitive.
constexpr std::array<std::uint8_t, 2> kKeyAlgorithm{'E', 'd'};
constexpr std::array<std::uint8_t, 2> kLegacyAlgorithm{'E', 'd'};
constexpr std::array<std::uint8_t, 2> kPrehashedAlgorithm{'E', 'D'};

// Hands out the file's lines one by one, each without its LF or CR LF.
class Lines {
 public:
  explicit Lines(std::string_view text) : m_rest(text) {}

  // Text that ends in LF yields one more, empty line before the error: "a\n" gives "a", then "",
  // then invalid_encoding. Lines are views into the caller's text, not copies.
  [[nodiscard]] std::expected<std::string_view, MinisignError> next() {
    if (m_done) return std::unexpected(MinisignError::invalid_encoding);
    std::string_view line = m_rest;
    if (const auto end = m_rest.find('\n'); end != std::string_view::npos) {
      line = m_rest.substr(0, end);
      m_rest.remove_prefix(end + 1);
    } else {
      m_done = true;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view m_rest;
  bool m_done = false;
};

// Returns what follows the prefix, which may be empty. A line without the space that ends the
// prefix is refused.
std::expected<std::string_view, MinisignError> comment(Lines& lines, std::string_view prefix) {
  auto line = lines.next();
  if (!line) return line;
  if (!line->starts_with(prefix)) return std::unexpected(MinisignError::invalid_encoding);
  return line->substr(prefix.size());
}

// The line's Base64 bytes, which must be exactly `size` long.
std::expected<std::vector<std::uint8_t>, MinisignError> encoded(Lines& lines, std::size_t size) {
  auto line = lines.next();
  if (!line) return std::unexpected(line.error());
  auto bytes = base64_decode(*line);
  if (!bytes || bytes->size() != size) return std::unexpected(MinisignError::invalid_encoding);
  return std::move(*bytes);
}

// Reads N bytes without checking the source, so callers must pass at least that many; here the
// length check in `encoded` ensures it.
template <std::size_t N>
void copy_out(std::span<const std::uint8_t> from, std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin(), N, to.begin());
}

// Needs at least two bytes, because the length of `algorithm` alone sets how far it reads.
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 2>& algorithm) {
  return std::equal(algorithm.begin(), algorithm.end(), bytes.begin());
}

}  // namespace

std::string_view minisign_error_text(MinisignError error) {
  switch (error) {
    case MinisignError::invalid_encoding:
      return "Invalid encoding";
    case MinisignError::invalid_signature:
      return "Invalid signature";
    case MinisignError::unexpected_key_identifier:
      return "Unexpected key identifier";
    case MinisignError::unexpected_algorithm:
      return "Unexpected algorithm";
    case MinisignError::unsupported_algorithm:
      return "Unsupported algorithm";
    case MinisignError::io:
      return "I/O error";
  }
  // Reached only if the value is none of the enumerators. With no default case, a compiler can
  // still warn about an enumerator the switch lacks.
  return "Invalid encoding";
}

std::expected<MinisignPublicKey, MinisignError> read_minisign_public_key(std::string_view text) {
  Lines lines(text);
  if (auto untrusted = comment(lines, kUntrustedCommentPrefix); !untrusted) {
    return std::unexpected(untrusted.error());
  }
  // 42 bytes: algorithm at 0, key id at 2, key at 10. Lines after this one are not read.
  const auto bytes = encoded(lines, 2 + 8 + 32);
  if (!bytes) return std::unexpected(bytes.error());
  const std::span<const std::uint8_t> view(*bytes);
  if (!starts_with(view, kKeyAlgorithm)) return std::unexpected(MinisignError::unsupported_algorithm);

  MinisignPublicKey key;
  copy_out(view.subspan(2, 8), key.key_id);
  copy_out(view.subspan(10, 32), key.key);
  return key;
}

std::expected<MinisignSignature, MinisignError> read_minisign_signature(std::string_view text) {
  Lines lines(text);
  if (auto untrusted = comment(lines, kUntrustedCommentPrefix); !untrusted) {
    return std::unexpected(untrusted.error());
  }
  // 74 bytes, laid out like the key line but with a 64-byte signature from offset 10.
  const auto bytes = encoded(lines, 2 + 8 + 64);
  if (!bytes) return std::unexpected(bytes.error());
  const std::span<const std::uint8_t> view(*bytes);

  MinisignSignature signature;
  // The mark decides how the signed data is to be hashed, so it is recorded for whoever verifies;
  // an unknown one is an error, not a fallback to legacy.
  if (starts_with(view, kPrehashedAlgorithm)) {
    signature.hashing = MinisignHashing::prehashed;
  } else if (starts_with(view, kLegacyAlgorithm)) {
    signature.hashing = MinisignHashing::legacy;
  } else {
    return std::unexpected(MinisignError::unsupported_algorithm);
  }
  copy_out(view.subspan(2, 8), signature.key_id);
  copy_out(view.subspan(10, 64), signature.signature);

  const auto trusted = comment(lines, kTrustedCommentPrefix);
  if (!trusted) return std::unexpected(trusted.error());
  signature.trusted_comment = *trusted;

  // The fourth line holds the second signature by itself, with no algorithm or key id in front.
  // Anything after it is ignored.
  const auto global = encoded(lines, 64);
  if (!global) return std::unexpected(global.error());
  copy_out(*global, signature.global_signature);
  return signature;
}

}  // namespace vidloom
