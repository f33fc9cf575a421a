/*
 * Reads the ProductVersion out of a package held in memory. CompoundFile::open loads the
 * allocation table first, because the directory and the mini stream are chains through it, and
 * then the directory, whose first entry says where the mini stream starts. string_pool rebuilds
 * the numbered strings from two streams, and the Property table is then scanned, its cells being
 * string numbers. Failures travel up as text in std::unexpected.
 */
#include "updater/install/windows_installer_package.hpp"

#include <optional>
#include <vector>

namespace vidloom {
namespace {

// The first eight bytes read as one little-endian number, so the lowest byte, d0, stands first in
// the file.
constexpr std::uint64_t kSignature = 0xe11ab1a1e011cfd0;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kDirectoryEntrySize = 128;
constexpr std::uint32_t kEndOfChain = 0xfffffffe;
// Higher numbers are markers, such as the end of a chain, and sector() refuses them.
constexpr std::uint32_t kLastRegularSector = 0xfffffffa;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::string_view kDamaged = "the Windows Installer package is damaged";

std::unexpected<std::string> failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

// No bounds check is made here or in le32: the caller must know that all the bytes read lie inside
// the span.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

// Keeps only a view of the package, so the bytes must outlive the object; stream() returns copies.
// Streams below the cutoff lie in 64-byte mini sectors inside the mini stream, larger ones in
// regular sectors.
class CompoundFile {
 public:
  static std::expected<CompoundFile, std::string> open(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize ||
        (static_cast<std::uint64_t>(le32(bytes, 4)) << 32 | le32(bytes, 0)) != kSignature) {
      return failure("the file is not a Windows Installer package");
    }
    const unsigned sector_shift = le16(bytes, 0x1e);
    const unsigned mini_shift = le16(bytes, 0x20);
    // A shift of 9 means 512-byte sectors and 12 means 4096. The mini shift must be 6 because
    // mini_chain works with a fixed size of 64.
    if ((sector_shift != 9 && sector_shift != 12) || mini_shift != 6) return failure(kDamaged);
    CompoundFile file(bytes, std::size_t{1} << sector_shift);
    file.m_mini_cutoff = le32(bytes, 0x38);

    // The sectors of the allocation table: 109 in the header, the rest in a
    // chain of its own.
    std::vector<std::uint32_t> fat_sectors;
    const std::uint32_t fat_count = le32(bytes, 0x2c);
    for (std::size_t i = 0; i < kHeaderFatEntries && fat_sectors.size() < fat_count; ++i) {
      fat_sectors.push_back(le32(bytes, 0x4c + 4 * i));
    }
    std::uint32_t next = le32(bytes, 0x44);
    // Runs only when the table has more than 109 sectors. The hop count fails a chain that leads
    // back to itself before the declared number of sectors is reached.
    for (std::size_t hops = 0; fat_sectors.size() < fat_count; ++hops) {
      const auto sector = file.sector(next);
      if (!sector || hops > file.sector_count()) return failure(kDamaged);
      // The last number in each sector links to the next one: a 512-byte sector holds 127 entries
      // and the link at byte 508.
      const std::size_t per_sector = file.m_sector_size / 4 - 1;
      for (std::size_t i = 0; i < per_sector && fat_sectors.size() < fat_count; ++i) {
        fat_sectors.push_back(le32(*sector, 4 * i));
      }
      next = le32(*sector, 4 * per_sector);
    }
    for (const auto index : fat_sectors) {
      const auto sector = file.sector(index);
      if (!sector) return failure(kDamaged);
      // The sectors are joined in order, so that m_fat[n] is the sector that follows sector n in
      // its chain.
      for (std::size_t i = 0; i < file.m_sector_size / 4; ++i) file.m_fat.push_back(le32(*sector, 4 * i));
    }

    auto directory = file.chain(file.m_fat, le32(bytes, 0x30), std::nullopt);
    if (!directory) return std::unexpected(directory.error());
    file.m_directory = std::move(*directory);
    // The root entry comes first, and the two reads below need it whole.
    if (file.m_directory.size() < kDirectoryEntrySize) return failure(kDamaged);
    const auto root_start = le32(file.m_directory, 0x74);
    const auto root_size = le32(file.m_directory, 0x78);
    // A root size of 0 gives an empty mini stream without looking at the start sector.
    auto mini_stream = file.chain(file.m_fat, root_start, root_size);
    if (!mini_stream) return std::unexpected(mini_stream.error());
    file.m_mini_stream = std::move(*mini_stream);
    auto mini_fat = file.chain(file.m_fat, le32(bytes, 0x3c), std::nullopt);
    if (!mini_fat) return std::unexpected(mini_fat.error());
    for (std::size_t i = 0; i + 4 <= mini_fat->size(); i += 4) file.m_mini_fat.push_back(le32(*mini_fat, i));
    return file;
  }

  // The stream of the directory entry whose UTF-16 name is `name`.
  std::expected<std::vector<std::uint8_t>, std::string> stream(std::u16string_view name) const {
    // Goes through the entries in stored order, without using the directory's tree; the first
    // match wins.
    for (std::size_t at = 0; at + kDirectoryEntrySize <= m_directory.size(); at += kDirectoryEntrySize) {
      const auto entry = std::span(m_directory).subspan(at, kDirectoryEntrySize);
      if (entry[0x42] != 2) continue;  // not a stream
      const std::size_t length = le16(entry, 0x40);
      // The stored length is in bytes and counts the closing zero: 14 bytes are 6 characters. The
      // limit of 64 keeps the comparison inside the name field, which ends where the length
      // stands.
      if (length < 2 || length > 64 || length / 2 - 1 != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) same = le16(entry, 2 * i) == name[i];
      if (!same) continue;
      const std::uint32_t start = le32(entry, 0x74);
      const std::uint32_t size = le32(entry, 0x78);
      if (size < m_mini_cutoff) return mini_chain(start, size);
      return chain(m_fat, start, size);
    }
    return failure("the Windows Installer package has no stream it needs");
  }

 private:
  CompoundFile(std::span<const std::uint8_t> bytes, std::size_t sector_size)
      : m_bytes(bytes), m_sector_size(sector_size) {}

  [[nodiscard]] std::size_t sector_count() const { return m_bytes.size() / m_sector_size; }

  // Sector `index`, which follows the header's own sector.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> sector(std::uint32_t index) const {
    if (index > kLastRegularSector) return std::nullopt;
    // The header takes up one whole sector, so sector 0 starts at byte 512 or 4096. The sum is
    // made in 64 bits so that a large index cannot wrap.
    const std::uint64_t offset = (std::uint64_t{index} + 1) * m_sector_size;
    // A partial sector at the end of the file is refused as well.
    if (offset > m_bytes.size() || m_bytes.size() - offset < m_sector_size) return std::nullopt;
    return m_bytes.subspan(static_cast<std::size_t>(offset), m_sector_size);
  }

  // A stream's bytes along its chain; `size` cuts it, none takes every sector.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> chain(const std::vector<std::uint32_t>& table,
                                                                            std::uint32_t start,
                                                                            std::optional<std::uint32_t> size) const {
    std::vector<std::uint8_t> out;
    // With a size, the walk stops once enough bytes are there; without one, only the end mark
    // finishes it.
    for (std::uint32_t index = start; index != kEndOfChain && (!size || out.size() < *size);) {
      const auto data = sector(index);
      // The index must be inside the table before it is used to find the next sector. A chain that
      // yields more bytes than the file has must be looping.
      if (!data || index >= table.size() || out.size() > m_bytes.size()) return failure(kDamaged);
      out.insert(out.end(), data->begin(), data->end());
      index = table[index];
    }
    if (size) {
      if (out.size() < *size) return failure(kDamaged);
      // Sectors are copied whole, so 5000 bytes arrive as ten 512-byte sectors, 5120 bytes, and
      // are cut here.
      out.resize(*size);
    }
    return out;
  }

  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> mini_chain(std::uint32_t start,
                                                                                 std::uint32_t size) const {
    constexpr std::size_t kMiniSector = 64;
    std::vector<std::uint8_t> out;
    // The end mark needs no test of its own: it lies beyond the table, so a chain that ends too
    // early fails the check below. A loop ends too, since each step adds 64 bytes towards `size`.
    for (std::uint32_t index = start; out.size() < size;) {
      // Unlike regular sectors, mini sectors have no header in front: number n starts at 64 * n.
      const std::uint64_t offset = std::uint64_t{index} * kMiniSector;
      if (index >= m_mini_fat.size() || offset + kMiniSector > m_mini_stream.size()) return failure(kDamaged);
      out.insert(out.end(), m_mini_stream.begin() + static_cast<std::ptrdiff_t>(offset),
                 m_mini_stream.begin() + static_cast<std::ptrdiff_t>(offset + kMiniSector));
      index = m_mini_fat[index];
    }
    out.resize(size);
    return out;
  }

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_sector_size;
  std::uint32_t m_mini_cutoff = 4096;
  std::vector<std::uint32_t> m_fat;
  std::vector<std::uint32_t> m_mini_fat;
  std::vector<std::uint8_t> m_directory;
  std::vector<std::uint8_t> m_mini_stream;
};

// A Windows Installer stream name as the compound file stores it: a table's
// stream begins with U+4840, and pairs of the 64 characters [0-9A-Za-z._]
// are packed into one character above U+3800.
std::u16string stream_name(std::string_view table) {
  const auto code = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 36);
    // Everything else counts as the underscore, so names must keep to the 64 characters.
    return c == '.' ? 62 : 63;
  };
  std::u16string name(1, u'\x4840');
  for (std::size_t i = 0; i < table.size(); i += 2) {
    if (i + 1 < table.size()) {
      // The first character fills the low six bits and the second the next six. In "Property", P
      // is 25 and r is 53, so "Pr" becomes U+4559.
      name += static_cast<char16_t>(0x3800 + code(table[i]) + (code(table[i + 1]) << 6));
    } else {
      // An odd last character stands alone above U+4800: the final l of "_StringPool" is 47 and
      // becomes U+482F.
      name += static_cast<char16_t>(0x4800 + code(table[i]));
    }
  }
  return name;
}

// The string pool: string 0 is none; each entry gives a length and a count
// of uses, and a string of 64 KiB or more takes two entries.
struct StringPool {
  std::vector<std::string> strings;
  // Bytes per string number in a table cell, 2 or 3.
  std::size_t reference_size = 2;
};

std::expected<StringPool, std::string> string_pool(const CompoundFile& file) {
  auto pool = file.stream(stream_name("_StringPool"));
  if (!pool) return std::unexpected(pool.error());
  auto data = file.stream(stream_name("_StringData"));
  if (!data) return std::unexpected(data.error());
  if (pool->size() < 4) return failure(kDamaged);
  StringPool strings;
  // The top bit of the pool's four-byte header selects the wider references.
  if ((le16(*pool, 2) & 0x8000) != 0) strings.reference_size = 3;
  strings.strings.emplace_back();
  std::size_t offset = 0;
  for (std::size_t at = 4; at + 4 <= pool->size(); at += 4) {
    std::size_t length = le16(*pool, at);
    const std::uint16_t uses = le16(*pool, at + 2);
    // Zero length with uses marks a long string. Zero length without uses is an unused number,
    // which still adds an empty string below so that later strings keep their numbers.
    if (length == 0 && uses != 0) {
      // The next entry holds the length: its low half, then its high half.
      if (at + 8 > pool->size()) return failure(kDamaged);
      at += 4;
      // A low half of 0x0010 and a high half of 1 give 0x10010, 65552 bytes.
      length = (std::size_t{le16(*pool, at + 2)} << 16) | le16(*pool, at);
    }
    // `offset` never passes the end of the data, because this check comes before each advance; so
    // the subtraction cannot wrap.
    if (length > data->size() - offset) return failure(kDamaged);
    strings.strings.emplace_back(reinterpret_cast<const char*>(data->data()) + offset, length);
    offset += length;
  }
  return strings;
}

}  // namespace

std::expected<std::string, std::string> windows_installer_product_version(std::span<const std::uint8_t> package) {
  auto file = CompoundFile::open(package);
  if (!file) return std::unexpected(file.error());
  auto strings = string_pool(*file);
  if (!strings) return std::unexpected(strings.error());
  auto table = file->stream(stream_name("Property"));
  if (!table) return std::unexpected(table.error());

  // Two string columns, stored one column after the other.
  const std::size_t width = strings->reference_size;
  // With 2-byte references a 40-byte table has 10 rows; row 3 has its name at byte 6 and its value
  // at byte 26.
  const std::size_t rows = table->size() / (2 * width);
  const auto reference = [&](std::size_t at) {
    std::size_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::size_t{(*table)[at + i]} << (8 * i);
    return value;
  };
  for (std::size_t row = 0; row < rows; ++row) {
    const auto name = reference(row * width);
    const auto value = reference((rows + row) * width);
    // Both numbers index the pool below. One out of range in a row before the match fails the
    // whole read.
    if (name >= strings->strings.size() || value >= strings->strings.size()) return failure(kDamaged);
    if (strings->strings[name] == "ProductVersion") return strings->strings[value];
  }
  return failure("the Windows Installer package has no ProductVersion");
}

bool product_version_matches(std::string_view product_version, std::string_view program_version) {
  // "1.3.0-beta.2" is cut to "1.3.0"; with no such tail the result is npos and substr keeps the
  // whole text.
  const auto release_end = program_version.find_first_not_of("0123456789.");
  // The empty check matters because a program version that starts with another character, such as
  // "v1.3.0", is cut to nothing and would equal an empty ProductVersion. The comparison is
  // textual, so "1.3" does not match "1.3.0".
  return !product_version.empty() && product_version == program_version.substr(0, release_end);
}

}  // namespace vidloom
