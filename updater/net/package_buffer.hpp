// The memory an update package is downloaded into: one block whose address
// range is reserved once for the whole bound and committed as the package
// grows, so growing never moves or copies what is already there and the
// memory in use is the bytes received. The platform part is chosen in CMake
// (`package_buffer_posix.cpp`).
//
//   auto buffer = PackageBuffer::reserve(kPackageMaxSize);
//   auto room = buffer->room(16384);           // writable, after the bytes so far
//   buffer->grow(fill(*room));                 // that many of them now hold data
//   verify(buffer->bytes());
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace vidloom {

class PackageBuffer {
 public:
  // Reserves room for `max_size` bytes and one more, so that a package
  // that passes the bound can be told from one that fills it exactly.
  // Fails with the system's text.
  [[nodiscard]] static std::expected<PackageBuffer, std::string> reserve(std::size_t max_size);

  PackageBuffer(PackageBuffer&& other) noexcept;
  PackageBuffer& operator=(PackageBuffer&& other) noexcept;
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;
  ~PackageBuffer();

  // Writable memory right after the bytes so far: `count` bytes, or fewer
  // where the reservation ends (an empty span once `max_size` + 1 bytes are
  // held). Fails with the system's text when the memory cannot be committed
  // or the machine has less free than it would take.
  [[nodiscard]] std::expected<std::span<std::uint8_t>, std::string> room(std::size_t count);
  // The first `count` bytes of the last room now hold data.
  void grow(std::size_t count);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_base, m_size}; }
  [[nodiscard]] std::size_t size() const { return m_size; }
  [[nodiscard]] std::size_t max_size() const { return m_max_size; }

 private:
  PackageBuffer(std::uint8_t* base, std::size_t reserved, std::size_t max_size)
      : m_base(base), m_reserved(reserved), m_max_size(max_size) {}

  // Platform part: makes [m_committed, end) usable; `end` is within the reservation.
  [[nodiscard]] std::expected<void, std::string> commit_up_to(std::size_t end);
  void release();

  std::uint8_t* m_base = nullptr;
  std::size_t m_reserved = 0;
  std::size_t m_max_size = 0;
  std::size_t m_committed = 0;
  std::size_t m_size = 0;
};

}  // namespace vidloom
