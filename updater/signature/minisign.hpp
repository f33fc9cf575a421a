// The text files of minisign: a public key and a signature, read from their
// contents. A public key file is an untrusted comment line and a Base64 line
// of "Ed", the 8-byte key identifier and the 32-byte Ed25519 key. A signature
// file is an untrusted comment line, a Base64 line of the algorithm ("ED":
// the data's BLAKE2b-512 hash is signed; "Ed": the data itself), the key
// identifier and the 64-byte signature, a trusted comment line and a Base64
// line of the global signature over the signature and the trusted comment.
// Lines end with LF or CR LF; lines after the last one needed are not read.
//
//   auto key = read_minisign_public_key(public_key_text);
//   auto signature = read_minisign_signature(signature_text);
//   if (key && signature && key->key_id != signature->key_id) ...  // MinisignError::unexpected_key_identifier
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vidloom {

// The ways reading or checking a minisign signature fails, each with the
// verifier's message.
enum class MinisignError : std::uint8_t {
  invalid_encoding,
  invalid_signature,
  unexpected_key_identifier,
  unexpected_algorithm,
  unsupported_algorithm,
  io,
};

[[nodiscard]] std::string_view minisign_error_text(MinisignError error);

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignHashing : std::uint8_t { prehashed, legacy };

struct MinisignSignature {
  MinisignHashing hashing = MinisignHashing::prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: ", without the line end.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A malformed file is `invalid_encoding`; a key or signature algorithm other
// than the ones above is `unsupported_algorithm`.
[[nodiscard]] std::expected<MinisignPublicKey, MinisignError> read_minisign_public_key(std::string_view text);
[[nodiscard]] std::expected<MinisignSignature, MinisignError> read_minisign_signature(std::string_view text);

}  // namespace vidloom
