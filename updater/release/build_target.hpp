// What this build runs on, in the words release documents use: the target
// name ("linux", "windows"), the architecture name ("x86_64") and the
// platform key that joins them ("linux-x86_64").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "updater/update_error.hpp"

namespace vidloom {

// `unsupported_os` on a system release documents have no name for.
[[nodiscard]] std::expected<std::string_view, UpdateError> build_target_name();
// `unsupported_arch` on a processor release documents have no name for.
[[nodiscard]] std::expected<std::string_view, UpdateError> build_architecture_name();
// target name, "-", architecture name.
[[nodiscard]] std::expected<std::string, UpdateError> build_platform_key();

}  // namespace vidloom
