// The command-line arguments the program was started with, after the
// program's own name, so that a restart can pass them on. The program itself
// ignores them.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "updater/update_error.hpp"

namespace vidloom {

// `io` with the system's error text when they cannot be read.
[[nodiscard]] std::expected<std::vector<std::string>, UpdateError> own_arguments();

}  // namespace vidloom
