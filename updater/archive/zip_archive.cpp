/*
 * Finds a ZIP's directory by searching backwards from the end of the buffer, turns its records
 * into entries, and later streams one entry's data through the decompressor its method selects.
 * `open` works in stages: the end records give the directory's place and count, each central
 * header becomes a `ZipEntry`, and the local headers then show whether entries share bytes. `read`
 * takes such an entry and works out its data offset anew. Offsets and lengths are tested against
 * the buffer before use, because the little-endian readers check no bounds themselves. Failures
 * travel as text in `std::expected`.
 */
#include "updater/archive/zip_archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <string_view>

#include "base/utf8.hpp"
#include "updater/archive/zip_decompress.hpp"

namespace vidloom {
namespace {

constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfCentralDirectory = 0x06064b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The comment length is a 16-bit field, so this is the furthest a comment can push the end record
// from the end of the buffer.
constexpr std::size_t kMaxCommentSize = 0xffff;

constexpr std::string_view kSpanningDisks = "archives spanning several disks are not supported";

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kEncrypted = 1u << 0;
constexpr std::uint16_t kStrongEncryption = 1u << 6;
constexpr std::uint16_t kMaskedHeaders = 1u << 13;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;

// Unscoped over `uint16_t`, so that the values compare directly with `ZipEntry::method`. `kAes`
// has no decompressor: `read` refuses it as encrypted.
enum Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kBzip2 = 12,
  kZstandardOld = 20,
  kZstandard = 93,
  kAes = 99,
};

// Little-endian fields; callers have checked that they lie in the buffer.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The high half is widened before the shift: a `uint16_t` promotes to signed `int`, where
  // shifting by 16 could reach the sign bit.
  return static_cast<std::uint32_t>(le16(bytes, at)) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) | (static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32);
}

std::unexpected<std::string> failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Whether `[offset, offset + length)` lies inside a buffer of `size` bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::size_t size) {
  // Subtracting instead of adding keeps a huge length from wrapping round. With size 100, offset
  // 90 and length 20, 20 <= 10 fails. `offset <= size` must come first, or the subtraction itself
  // would wrap.
  return offset <= size && length <= size - offset;
}

std::string quoted(std::string_view name) {
  return "`" + std::string(name) + "`";
}

// Where the central directory lies, counted from the start of the buffer. `read_end_records`
// returns it only after checking it, so `open` can slice and reserve by it directly.
struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// Returns the offset of the last end record whose comment fits in the buffer. The length test
// skips a chance signature whose supposed comment would run past the end.
std::expected<std::size_t, std::string> find_end_record(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kEndSize) return failure("not a ZIP archive: too short");
  const std::size_t last = bytes.size() - kEndSize;
  // For a 100000-byte buffer `last` is 99978 and `first` 34443; a buffer too short to hold the
  // longest comment is searched from 0.
  const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // The decrement happens in the condition, so the body sees `last` down to `first` inclusive and
  // the loop also ends properly when `first` is 0, although `at` is unsigned.
  for (std::size_t at = last + 1; at-- > first;) {
    if (le32(bytes, at) == kEndOfCentralDirectory && at + kEndSize + le16(bytes, at + 20) <= bytes.size()) {
      return at;
    }
  }
  return failure("not a ZIP archive: no end of central directory record");
}

// Reads the classic end record first, then lets a ZIP64 record replace its values when a locator
// stands directly before it. Both forms pass through the same count and bounds checks at the end.
std::expected<CentralDirectory, std::string> read_end_records(std::span<const std::uint8_t> bytes) {
  auto found = find_end_record(bytes);
  if (!found) return std::unexpected(found.error());
  const std::size_t end = *found;

  const std::uint16_t disk = le16(bytes, end + 4);
  const std::uint16_t directory_disk = le16(bytes, end + 6);
  // The members are offset, size, count, the reverse of their order in the record, hence the
  // descending field positions.
  CentralDirectory directory{le32(bytes, end + 16), le32(bytes, end + 12), le16(bytes, end + 10)};
  std::uint64_t disk_entries = le16(bytes, end + 8);
  // The directory has to end before the records that describe it: the end record here, or the
  // ZIP64 record once one is found.
  std::uint64_t limit = end;

  // Without ZIP64 records, saturated values stand as they are: an archive of
  // exactly 65535 entries needs none.
  const bool has_locator = end >= kLocatorSize && le32(bytes, end - kLocatorSize) == kZip64Locator;
  if (has_locator) {
    const std::size_t locator = end - kLocatorSize;
    const std::uint64_t record = le64(bytes, locator + 8);
    if (le32(bytes, locator + 4) != 0 || le32(bytes, locator + 16) > 1) return failure(kSpanningDisks);
    // The record must lie wholly before the locator. `fits` runs first because `record` comes
    // straight from the archive and `le32` would read wherever it points.
    if (!fits(record, kZip64EndSize, locator) || le32(bytes, record) != kZip64EndOfCentralDirectory) {
      return failure("the ZIP64 end of central directory record is missing");
    }
    if (le32(bytes, record + 16) != 0 || le32(bytes, record + 20) != 0) {
      return failure(kSpanningDisks);
    }
    disk_entries = le64(bytes, record + 24);
    directory = {le64(bytes, record + 48), le64(bytes, record + 40), le64(bytes, record + 32)};
    limit = record;
  } else if (disk != 0 || directory_disk != 0) {
    return failure(kSpanningDisks);
  }
  // The entries on this disk and in the whole archive must agree; a difference means that part of
  // the directory is on another disk.
  if (disk_entries != directory.count) return failure(kSpanningDisks);
  if (!fits(directory.offset, directory.size, limit)) {
    return failure("the central directory lies outside the archive");
  }
  // Every entry takes at least a fixed-size header, which bounds the count.
  if (directory.count > directory.size / kCentralHeaderSize) {
    return failure("the central directory claims more entries than it can hold");
  }
  return directory;
}

// Replaces the saturated 32-bit fields with those of the ZIP64 extra field.
// Without one the saturated values stand as they are, which is what writers
// that never use ZIP64 mean by them.
std::expected<void, std::string> apply_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& entry,
                                                   std::uint32_t& start_disk) {
  // Each block is a 2-byte id, a 2-byte length and its payload, so a foreign block with 5 bytes of
  // payload moves `at` on by 9.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t length = le16(extra, at + 2);
    // A block that claims more than is left ends the search, with the same outcome as having no
    // ZIP64 field.
    if (length > extra.size() - at - 4) break;
    if (le16(extra, at) != kZip64ExtraId) {
      at += 4 + std::size_t{length};
      continue;
    }
    const auto field = extra.subspan(at + 4, length);
    std::size_t next = 0;
    // Consumes 8 bytes only for a saturated value, because the field holds just the values that
    // did not fit. If only `compressed_size` is saturated, its replacement is at bytes 0 to 7.
    const auto take = [&](std::uint64_t& value) {
      if (value != 0xffffffff) return true;
      if (field.size() - next < 8) return false;
      value = le64(field, next);
      next += 8;
      return true;
    };
    // The order of these calls is the order of the values in the field; swapping them would assign
    // sizes and offset to each other.
    bool complete = take(entry.uncompressed_size) && take(entry.compressed_size) && take(entry.local_header_offset);
    if (complete && start_disk == 0xffff) {
      complete = field.size() - next >= 4;
      if (complete) start_disk = le32(field, next);
    }
    if (!complete) return failure("the ZIP64 extra field of " + quoted(entry.name) + " is too short");
    return {};
  }
  return {};
}

// Parses the header at `at` and moves `at` to the next one. `at` must not exceed the directory's
// size on entry; the length checks below keep that true for the following call.
std::expected<ZipEntry, std::string> read_central_header(std::span<const std::uint8_t> directory, std::size_t& at) {
  if (directory.size() - at < kCentralHeaderSize || le32(directory, at) != kCentralHeader) {
    return failure("the central directory is damaged");
  }
  const std::uint16_t made_by = le16(directory, at + 4);
  const std::size_t name_length = le16(directory, at + 28);
  const std::size_t extra_length = le16(directory, at + 30);
  const std::size_t comment_length = le16(directory, at + 32);
  // Three 16-bit lengths add up to at most 196605, so the sum cannot overflow.
  if (directory.size() - at - kCentralHeaderSize < name_length + extra_length + comment_length) {
    return failure("the central directory is damaged");
  }
  const auto* name = reinterpret_cast<const char*>(directory.data() + at + kCentralHeaderSize);
  ZipEntry entry;
  entry.name.assign(name, name_length);
  entry.flags = le16(directory, at + 8);
  entry.method = le16(directory, at + 10);
  entry.crc32 = le32(directory, at + 16);
  entry.compressed_size = le32(directory, at + 20);
  entry.uncompressed_size = le32(directory, at + 24);
  entry.local_header_offset = le32(directory, at + 42);
  // Kept in 32 bits because the ZIP64 field stores the disk number in four bytes. A 0xffff that no
  // ZIP64 field replaces is refused below as a non-zero disk.
  std::uint32_t start_disk = le16(directory, at + 34);
  const std::uint32_t external = le32(directory, at + 38);

  if (auto applied =
          apply_zip64_extra(directory.subspan(at + kCentralHeaderSize + name_length, extra_length), entry, start_disk);
      !applied) {
    return std::unexpected(applied.error());
  }
  at += kCentralHeaderSize + name_length + extra_length + comment_length;

  if (start_disk != 0) return failure(kSpanningDisks);
  if (!is_valid_utf8(entry.name)) return failure("an entry name is not valid UTF-8");
  // NUL is valid UTF-8, so the check above lets it through, yet it would cut the name short
  // wherever it is used as a C string.
  if (entry.name.find('\0') != std::string::npos) return failure("an entry name holds a NUL character");
  if (entry.name.empty()) return failure("an entry has an empty name");

  // The high byte of `made_by` names the host system, and on Unix the upper half of the external
  // attributes is `st_mode`. External 0xA1FF0000 gives mode 0120777: a symbolic link with
  // `unix_mode` 0777.
  if ((made_by >> 8) == kHostUnix) {
    const std::uint32_t mode = external >> 16;
    entry.unix_mode = static_cast<std::uint16_t>(mode & 07777);
    if ((mode & kUnixTypeMask) == kUnixSymbolicLink) entry.kind = ZipEntryKind::symbolic_link;
  }
  // A symbolic link stays a link even when its name ends in a slash.
  if (entry.kind != ZipEntryKind::symbolic_link && entry.name.ends_with('/')) entry.kind = ZipEntryKind::folder;
  return entry;
}

// Where an entry's data begins: after its local header, whose name and extra
// field may differ in length from the central directory's.
std::expected<std::uint64_t, std::string> data_offset(std::span<const std::uint8_t> bytes, const ZipEntry& entry) {
  const std::uint64_t header = entry.local_header_offset;
  if (!fits(header, kLocalHeaderSize, bytes.size()) || le32(bytes, header) != kLocalHeader) {
    return failure("the entry " + quoted(entry.name) + " has no local header");
  }
  // A header at 100 with an 8-byte name and 20 bytes of extra field puts the data at 158. The
  // compressed size checked next is the central directory's; the local header's copy is not
  // consulted.
  const std::uint64_t data = header + kLocalHeaderSize + le16(bytes, header + 26) + le16(bytes, header + 28);
  if (!fits(data, entry.compressed_size, bytes.size())) {
    return failure("the entry " + quoted(entry.name) + " lies outside the archive");
  }
  return data;
}

// Each entry owns the bytes from its local header to the end of its data.
// Entries that share bytes are refused: one small stream named by many
// entries would otherwise unpack to many times the archive's size.
std::expected<void, std::string> refuse_overlaps(std::span<const std::uint8_t> bytes,
                                                 const std::vector<ZipEntry>& entries) {
  // A half-open byte range. `entry` points into the caller's vector, which must not change while
  // the extents are in use.
  struct Extent {
    std::uint64_t begin;
    std::uint64_t end;
    const ZipEntry* entry;
  };
  std::vector<Extent> extents;
  extents.reserve(entries.size());
  for (const auto& entry : entries) {
    auto data = data_offset(bytes, entry);
    if (!data) return std::unexpected(data.error());
    extents.push_back({entry.local_header_offset, *data + entry.compressed_size, &entry});
  }
  // Once sorted by start, comparing neighbours is enough: if each range begins at or after the
  // previous end, no earlier one can reach it. [0, 50) and [50, 90) pass, [0, 50) and [40, 90) do
  // not.
  std::ranges::stable_sort(extents, {}, &Extent::begin);
  for (std::size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].begin < extents[i - 1].end) {
      return failure("the entries " + quoted(extents[i - 1].entry->name) + " and " + quoted(extents[i].entry->name) +
                     " share their data");
    }
  }
  return {};
}

}  // namespace

std::expected<ZipArchive, std::string> ZipArchive::open(std::span<const std::uint8_t> bytes) {
  auto directory = read_end_records(bytes);
  if (!directory) return std::unexpected(directory.error());
  const auto records =
      bytes.subspan(static_cast<std::size_t>(directory->offset), static_cast<std::size_t>(directory->size));
  std::vector<ZipEntry> entries;
  // The count was already limited to the directory's size divided by 46, so a false count cannot
  // demand memory out of proportion to the archive.
  entries.reserve(static_cast<std::size_t>(directory->count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory->count; ++i) {
    auto entry = read_central_header(records, at);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  if (auto separate = refuse_overlaps(bytes, entries); !separate) return std::unexpected(separate.error());
  return ZipArchive(bytes, std::move(entries));
}

std::expected<void, std::string> ZipArchive::read(const ZipEntry& entry, const ZipChunkSink& sink) const {
  const auto named = [&](std::string_view text) {
    return failure("the entry " + quoted(entry.name) + " " + std::string(text));
  };
  if ((entry.flags & (kEncrypted | kStrongEncryption | kMaskedHeaders)) != 0 || entry.method == kAes) {
    return named("is encrypted, which is not supported");
  }
  // An entry stores only its local header's offset, so the data's position is derived and
  // bounds-checked again for the entry passed in.
  const auto data = data_offset(m_bytes, entry);
  if (!data) return std::unexpected(data.error());
  const auto compressed =
      m_bytes.subspan(static_cast<std::size_t>(*data), static_cast<std::size_t>(entry.compressed_size));

  std::uint32_t crc = crc32(0, nullptr, 0);
  // Updates the CRC over the decompressed bytes before passing them on. The sink has therefore
  // received the whole entry by the time the CRC is compared, and its output counts as verified
  // only once `read` succeeds.
  const ZipChunkSink checked = [&](std::span<const std::uint8_t> chunk) {
    crc = static_cast<std::uint32_t>(crc32_z(crc, chunk.data(), chunk.size()));
    return sink(chunk);
  };
  std::expected<void, std::string> result;
  switch (entry.method) {
    case kStored:
      if (entry.compressed_size != entry.uncompressed_size) return named("is stored with two different sizes");
      // An entry of 2.5 MiB arrives as chunks of 1, 1 and 0.5 MiB. An empty one never calls the
      // sink and leaves the CRC at its initial value.
      for (std::size_t at = 0; at < compressed.size(); at += kZipChunkSize) {
        result = checked(compressed.subspan(at, std::min(kZipChunkSize, compressed.size() - at)));
        if (!result) break;
      }
      break;
    case kDeflate:
      result = inflate_entry(compressed, entry.uncompressed_size, checked);
      break;
    case kBzip2:
      result = bunzip2_entry(compressed, entry.uncompressed_size, checked);
      break;
    case kZstandard:
    case kZstandardOld:
      result = unzstd_entry(compressed, entry.uncompressed_size, checked);
      break;
    default:
      return named("uses compression method " + std::to_string(entry.method) + ", which is not supported");
  }
  // `result` may carry the sink's own error as well as a decompressor's; either gets the entry's
  // name in front.
  if (!result) return named(result.error());
  if (crc != entry.crc32) return named("fails its CRC-32 check");
  return {};
}

}  // namespace vidloom
