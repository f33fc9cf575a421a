// A reader of ZIP archives held in memory: the central directory (ZIP64
// included) as a list of entries, and each entry's contents decompressed in
// chunks into a sink, its CRC-32 checked on the way. Stored, deflate, bzip2
// and Zstandard entries are read; archives spanning disks and encrypted
// entries are refused. The archive's bytes are never copied, and nothing it
// declares is trusted before it has been checked against the buffer.
//
//   auto archive = ZipArchive::open(bytes);
//   for (const auto& entry : archive->entries()) auto read = archive->read(entry, sink);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vidloom {

enum class ZipEntryKind : std::uint8_t { file, folder, symbolic_link };

struct ZipEntry {
  // UTF-8, as stored: "/" or "\" separated, not yet checked as a path.
  std::string name;
  ZipEntryKind kind = ZipEntryKind::file;
  // General-purpose bit flags; bit 0 marks an encrypted entry.
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  // Unix permission bits (the low 12 bits of st_mode) when the archive was
  // made on Unix, otherwise nothing.
  std::optional<std::uint16_t> unix_mode;
};

// Receives an entry's contents one chunk at a time; an error stops reading.
using ZipChunkSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

class ZipArchive {
 public:
  // Reads the central directory. Entries whose local headers and data share
  // bytes are refused. The buffer must outlive the archive.
  [[nodiscard]] static std::expected<ZipArchive, std::string> open(std::span<const std::uint8_t> bytes);

  // In central-directory order, which is the archive's order.
  [[nodiscard]] const std::vector<ZipEntry>& entries() const { return m_entries; }

  // Decompresses one entry into `sink`. Fails when the method is not one of
  // the four, the data does not decompress to exactly the declared size, or
  // the CRC-32 differs.
  [[nodiscard]] std::expected<void, std::string> read(const ZipEntry& entry, const ZipChunkSink& sink) const;

 private:
  ZipArchive(std::span<const std::uint8_t> bytes, std::vector<ZipEntry> entries)
      : m_bytes(bytes), m_entries(std::move(entries)) {}

  std::span<const std::uint8_t> m_bytes;
  std::vector<ZipEntry> m_entries;
};

}  // namespace vidloom
