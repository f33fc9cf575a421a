// A copy of bytes that no process can change once it is made, to hand to a
// program that runs with other rights: written once, then sealed against
// every write, and read through a descriptor that the program gets as its
// standard input. On Linux it is a memfd with all seals set; other systems
// have none.
//
//   auto copy = SealedCopy::create("vidloom-update.deb");
//   copy->write(chunk);
//   copy->seal();
//   ProcessInvocation install{.program = "/bin/sh", .standard_input = copy->descriptor()};
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vidloom {

class SealedCopy {
 public:
  // `name` only shows in the system's listings. Fails with the system's text.
  [[nodiscard]] static std::expected<SealedCopy, std::string> create(std::string_view name);

  SealedCopy(SealedCopy&& other) noexcept;
  SealedCopy& operator=(SealedCopy&&) = delete;
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;
  ~SealedCopy();

  // Appends bytes; only before `seal`.
  [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Forbids every further change, for this process too, and maps the bytes
  // for reading.
  [[nodiscard]] std::expected<void, std::string> seal();

  // The descriptor, positioned at the first byte; valid while the copy lives.
  [[nodiscard]] int descriptor() const { return m_descriptor; }
  // After `seal`: the bytes as they now stand for good.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_mapping, m_size}; }
  // After `seal`: the SHA-256 of the bytes, in lower-case hexadecimal.
  [[nodiscard]] const std::string& sha256() const { return m_sha256; }

 private:
  explicit SealedCopy(int descriptor) : m_descriptor(descriptor) {}

  int m_descriptor = -1;
  std::size_t m_size = 0;
  const std::uint8_t* m_mapping = nullptr;
  std::string m_sha256;
};

}  // namespace vidloom
