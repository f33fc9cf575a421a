/*
 * Keeps the books of the reserved block, leaving the system calls to commit_up_to() and release().
 * A caller asks room() for writable space after m_size, fills it, then calls grow() with the
 * number of bytes written.
 */
#include "updater/net/package_buffer.hpp"

#include <algorithm>
#include <utility>

namespace vidloom {

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)),
      m_reserved(std::exchange(other.m_reserved, 0)),
      m_max_size(std::exchange(other.m_max_size, 0)),
      m_committed(std::exchange(other.m_committed, 0)),
      m_size(std::exchange(other.m_size, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  if (this != &other) {
    // The old block goes first, or its address range would leak; the self-check keeps this from
    // freeing the block being kept.
    release();
    m_base = std::exchange(other.m_base, nullptr);
    m_reserved = std::exchange(other.m_reserved, 0);
    m_max_size = std::exchange(other.m_max_size, 0);
    m_committed = std::exchange(other.m_committed, 0);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

PackageBuffer::~PackageBuffer() {
  release();
}

std::expected<std::span<std::uint8_t>, std::string> PackageBuffer::room(std::size_t count) {
  // With m_max_size 10 and 8 bytes held, a request for 16 yields 3, the last being the one past
  // the bound.
  const std::size_t end = m_size + std::min(count, m_max_size + 1 - m_size);
  if (end > m_committed) {
    if (auto committed = commit_up_to(end); !committed) return std::unexpected(committed.error());
  }
  return std::span<std::uint8_t>(m_base + m_size, end - m_size);
}

void PackageBuffer::grow(std::size_t count) {
  m_size += std::min(count, m_committed - m_size);
}

}  // namespace vidloom
