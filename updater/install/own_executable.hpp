// The path of the program's own executable file, which the update check
// needs first and the installation and restart use later.
#pragma once

#include <expected>
#include <filesystem>

#include "updater/update_error.hpp"

namespace vidloom {

// `io` with the system's error text when the path cannot be found.
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> own_executable_path();

}  // namespace vidloom
