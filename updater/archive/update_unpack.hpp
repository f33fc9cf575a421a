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

#include "updater/update_error.hpp"

namespace vidloom {

// One random character of the 62-character alphabet per call.
using RandomCharacter = std::function<char()>;

// ".tmp" + six random characters inside `temporary_folder`, drawn anew while
// the name exists. `io` on failure; "too many temporary files exist" when
// every draw collides.
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> create_work_folder(
    const std::filesystem::path& temporary_folder, RandomCharacter random = {});

// Extracts every entry of the archive into `folder`. Any failure of the
// archive reader, a refused entry name or a file-system failure is
// `shell_api`; files already written stay.
[[nodiscard]] std::expected<void, UpdateError> extract_update(std::span<const std::uint8_t> package,
                                                              const std::filesystem::path& folder);

}  // namespace vidloom
