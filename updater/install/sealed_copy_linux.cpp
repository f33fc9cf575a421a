// Linux: memfd_create with sealing allowed, F_ADD_SEALS, mmap; libsodium's SHA-256.
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include "updater/install/sealed_copy.hpp"

namespace vidloom {
namespace {

// Reads errno, so call it directly after the system call that failed.
std::unexpected<std::string> system_failure(std::string_view what) {
  return std::unexpected(std::string(what) + ": " + std::system_category().message(errno));
}

}  // namespace

std::expected<SealedCopy, std::string> SealedCopy::create(std::string_view name) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium could not start"));
  // A string_view need not end in a null byte, which memfd_create needs.
  const std::string text(name);
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS call in `seal` would be refused.
  const int descriptor = ::memfd_create(text.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (descriptor < 0) return system_failure("cannot make a sealed copy");
  return SealedCopy(descriptor);
}

// The source is left with -1 and null, so its destructor neither unmaps nor closes what moved
// here.
SealedCopy::SealedCopy(SealedCopy&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_sha256(std::move(other.m_sha256)) {}

SealedCopy::~SealedCopy() {
  if (m_mapping != nullptr) ::munmap(const_cast<std::uint8_t*>(m_mapping), m_size);
  if (m_descriptor >= 0) ::close(m_descriptor);
}

std::expected<void, std::string> SealedCopy::write(std::span<const std::uint8_t> bytes) {
  // One write may take only part of the bytes: if 4 of 10 are taken, `m_size` grows by 4 and the
  // loop goes on with the other 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure("the sealed copy could not be written");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    m_size += static_cast<std::size_t>(written);
  }
  return {};
}

std::expected<void, std::string> SealedCopy::seal() {
  // Sealing comes before the mapping and the hash, so the digest describes bytes that can no
  // longer change.
  if (::fcntl(m_descriptor, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    return system_failure("the copy could not be sealed");
  }
  // The writes left the offset at the end, where a reader of the descriptor would find nothing.
  if (::lseek(m_descriptor, 0, SEEK_SET) != 0) return system_failure("the sealed copy could not be rewound");
  // mmap rejects a length of zero, so an empty copy keeps a null mapping.
  if (m_size > 0) {
    void* mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_descriptor, 0);
    if (mapping == MAP_FAILED) return system_failure("the sealed copy could not be mapped");
    m_mapping = static_cast<const std::uint8_t*>(mapping);
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), m_mapping, m_size);
  constexpr std::string_view kDigits = "0123456789abcdef";
  m_sha256.clear();
  // High half first: 0xaf gives "a" and then "f".
  for (const unsigned char byte : digest) {
    m_sha256 += kDigits[byte >> 4];
    m_sha256 += kDigits[byte & 0xf];
  }
  return {};
}

}  // namespace vidloom
