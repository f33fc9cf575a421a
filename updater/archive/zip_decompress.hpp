// The decompressors behind ZipArchive::read, one per compression method, each
// in a file of its own over its library. Each turns an entry's compressed
// bytes into exactly `uncompressed_size` bytes, handed to the sink in chunks
// of at most kZipChunkSize; producing more, or a stream that ends short, is
// an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "updater/archive/zip_archive.hpp"

namespace vidloom {

inline constexpr std::size_t kZipChunkSize = std::size_t{1} << 20;

[[nodiscard]] std::expected<void, std::string> inflate_entry(std::span<const std::uint8_t> compressed,
                                                             std::uint64_t uncompressed_size, const ZipChunkSink& sink);

[[nodiscard]] std::expected<void, std::string> bunzip2_entry(std::span<const std::uint8_t> compressed,
                                                             std::uint64_t uncompressed_size, const ZipChunkSink& sink);

[[nodiscard]] std::expected<void, std::string> unzstd_entry(std::span<const std::uint8_t> compressed,
                                                            std::uint64_t uncompressed_size, const ZipChunkSink& sink);

// How much output room to offer next: up to what is still declared, plus
// one byte, so that a stream producing more than declared shows itself.
[[nodiscard]] inline std::size_t next_output_room(std::uint64_t produced, std::uint64_t declared) {
  const std::uint64_t remaining = declared - produced;
  return remaining >= kZipChunkSize ? kZipChunkSize : static_cast<std::size_t>(remaining) + 1;
}

// Room for one chunk, no more than the entry can fill (and the byte that
// shows an overrun), left uninitialised: archives hold many small entries.
class OutputBuffer {
 public:
  explicit OutputBuffer(std::uint64_t declared)
      : m_size(declared >= kZipChunkSize ? kZipChunkSize : static_cast<std::size_t>(declared) + 1),
        m_bytes(new std::uint8_t[m_size]) {}
  [[nodiscard]] std::uint8_t* data() const { return m_bytes.get(); }

 private:
  std::size_t m_size;
  std::unique_ptr<std::uint8_t[]> m_bytes;
};

inline constexpr std::string_view kMoreThanDeclared = "decompresses to more than its declared size";
inline constexpr std::string_view kEndsShort = "ends before its declared size";

}  // namespace vidloom
