// The first half of an update installation: a fresh work folder in the
// user's temporary folder, and the verified package's ZIP archive extracted
// into it, entry by entry in archive order, never writing outside it.
//
//   auto folder = create_work_folder(temporary_folder());
//   if (folder) auto extracted = extract_update(package, *folder);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "updater/archive/zip_archive.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

// One random character of the 62-character alphabet per call.
using RandomCharacter = std::function<char()>;

// ".tmp" + six random characters inside `temporary_folder`, drawn anew while
// the name exists. `io` on failure; "too many temporary files exist" when
// every draw collides.
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> create_work_folder(
    const std::filesystem::path& temporary_folder, RandomCharacter random = {});

// The most an update may unpack to, all entries together: the bound of the
// package itself.
inline constexpr std::uint64_t kUnpackedMaxSize = std::uint64_t{1} << 30;

// Extracts every entry of the archive into `folder`. Any failure of the
// archive reader, a refused entry name or a file-system failure is
// `shell_api`; files already written stay. Before anything is written, an
// archive is refused whose entries together declare more than `max_size`
// bytes (each entry must unpack to exactly its declared size), or that holds
// two entries for one path (names compared as extraction places them, and
// without regard to ASCII case, as Windows' file systems compare them).
[[nodiscard]] std::expected<void, UpdateError> extract_update(std::span<const std::uint8_t> package,
                                                              const std::filesystem::path& folder,
                                                              std::uint64_t max_size = kUnpackedMaxSize);

// Reads into `sink` the file entry that extraction puts at the top of the
// work folder as `file_name`: an installer's bytes as they were verified,
// whatever has become of the extracted file since. `shell_api` when the
// archive holds no such entry or it cannot be read.
[[nodiscard]] std::expected<void, UpdateError> read_top_level_file(std::span<const std::uint8_t> package,
                                                                   std::string_view file_name,
                                                                   const ZipChunkSink& sink);

}  // namespace vidloom
