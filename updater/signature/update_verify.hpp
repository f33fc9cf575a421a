// Checks an update package against its minisign signature and the
// compiled-in public key, both given as Base64 text of the minisign files.
// Prehashed ("ED") and legacy ("Ed") signatures are accepted.
//
//   if (auto verified = verify_update(package, pending.signature, settings.public_key); !verified)
//     return std::unexpected(verified.error());
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "updater/update_error.hpp"

namespace vidloom {

[[nodiscard]] std::expected<void, UpdateError> verify_update(std::span<const std::uint8_t> package,
                                                             std::string_view signature_base64,
                                                             std::string_view public_key_base64);

}  // namespace vidloom
