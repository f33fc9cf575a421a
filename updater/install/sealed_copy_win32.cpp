// Windows: no sealed copies. Only a Debian package installation asks for
// one, and Windows takes no Debian packages.
#include "updater/install/sealed_copy.hpp"

namespace vidloom {

std::expected<SealedCopy, std::string> SealedCopy::create(std::string_view) {
  return std::unexpected(std::string("sealed copies are not made on this system"));
}

SealedCopy::SealedCopy(SealedCopy&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_sha256(std::move(other.m_sha256)) {}

SealedCopy::~SealedCopy() = default;

std::expected<void, std::string> SealedCopy::write(std::span<const std::uint8_t>) {
  return std::unexpected(std::string("sealed copies are not made on this system"));
}

std::expected<void, std::string> SealedCopy::seal() {
  return std::unexpected(std::string("sealed copies are not made on this system"));
}

}  // namespace vidloom
