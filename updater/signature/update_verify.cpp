/*
 * Decides whether an update package may be installed, given the Base64 text of a minisign key file
 * and signature file. Both texts go through decode_file_text and then the minisign readers, and
 * verify_minisign compares the results with the package. The steps return early, so the first
 * failure is the one reported, and a MinisignError becomes a signature_verify UpdateError with its
 * text as the detail.
 */
#include "updater/signature/update_verify.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "updater/signature/minisign.hpp"

namespace vidloom {
namespace {

// The undecoded text shown in a `signature_text` failure is cut after this
// many characters; a real key or signature is well below it.
constexpr std::size_t kShownTextLimit = 1024;

// The package is hashed in one pass, handed to BLAKE2b in pieces this large.
constexpr std::size_t kHashChunk = std::size_t{4} << 20;

// Counts what was cut off: a text of 1030 characters shows the first 1024 followed by "... (6 more
// characters)".
std::string shown_text(std::string_view text) {
  if (text.size() <= kShownTextLimit) return std::string(text);
  return std::string(text.substr(0, kShownTextLimit)) + "... (" + std::to_string(text.size() - kShownTextLimit) +
         " more characters)";
}

// The text of a minisign file given as Base64.
std::expected<std::string, UpdateError> decode_file_text(std::string_view base64_text) {
  auto bytes = base64_decode(base64_text);
  if (!bytes) return std::unexpected(UpdateError(UpdateErrorKind::signature_decode, {std::move(bytes.error())}));
  // The failure shows the Base64 input rather than the decoded bytes, which are not valid text and
  // could not go into a message.
  if (!is_valid_utf8(*bytes))
    return std::unexpected(UpdateError(UpdateErrorKind::signature_text, {shown_text(base64_text)}));
  return std::string(bytes->begin(), bytes->end());
}

UpdateError verify_error(MinisignError error) {
  return UpdateError(UpdateErrorKind::signature_verify, {std::string(minisign_error_text(error))});
}

std::array<std::uint8_t, crypto_generichash_BYTES_MAX> blake2b_512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_state state;
  // No key is used, which gives plain BLAKE2b. The output length is part of the hash's parameters,
  // so it has to match the length given to the final call.
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  for (std::size_t at = 0; at < data.size(); at += kHashChunk) {
    // The last piece may be shorter: 10 MiB is hashed as 4, 4 and 2 MiB. An empty package skips
    // the loop and gets the hash of empty input.
    const std::size_t length = std::min(kHashChunk, data.size() - at);
    crypto_generichash_update(&state, data.data() + at, length);
  }
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// libsodium takes no length for the signature and the key, so the spans must hold 64 and 32 bytes;
// the arrays in the minisign structs do.
bool ed25519_verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

std::expected<void, MinisignError> verify_minisign(std::span<const std::uint8_t> package, const MinisignPublicKey& key,
                                                   const MinisignSignature& signature) {
  // Compared first so that a signature made with another key gets its own error instead of a plain
  // invalid_signature.
  if (signature.key_id != key.key_id) return std::unexpected(MinisignError::unexpected_key_identifier);

  bool valid = false;
  if (signature.hashing == MinisignHashing::prehashed) {
    valid = ed25519_verify(signature.signature, blake2b_512(package), key.key);
  } else {
    valid = ed25519_verify(signature.signature, package, key.key);
  }
  if (!valid) return std::unexpected(MinisignError::invalid_signature);

  // The global signature covers the 64 signature bytes followed directly by the trusted comment's
  // text, without its prefix or line end. It ties the comment to this signature, so a changed
  // comment fails even when the package itself matches.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(signature.global_signature, signed_comment, key.key)) {
    return std::unexpected(MinisignError::invalid_signature);
  }
  return {};
}

}  // namespace

std::expected<void, UpdateError> verify_update(std::span<const std::uint8_t> package, std::string_view signature_base64,
                                               std::string_view public_key_base64) {
  // Picks the fastest BLAKE2b and Ed25519 code for this processor; safe to
  // call from several threads and more than once.
  if (sodium_init() < 0) return std::unexpected(verify_error(MinisignError::io));

  // The key is read before the signature, so when both are malformed the key's failure is
  // returned.
  const auto key_text = decode_file_text(public_key_base64);
  if (!key_text) return std::unexpected(key_text.error());
  const auto key = read_minisign_public_key(*key_text);
  if (!key) return std::unexpected(verify_error(key.error()));

  const auto signature_text = decode_file_text(signature_base64);
  if (!signature_text) return std::unexpected(signature_text.error());
  const auto signature = read_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(verify_error(signature.error()));

  if (auto verified = verify_minisign(package, *key, *signature); !verified) {
    return std::unexpected(verify_error(verified.error()));
  }
  return {};
}

}  // namespace vidloom
