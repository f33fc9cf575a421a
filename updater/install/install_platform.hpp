// What the installation needs to know of the system it runs on: which rules
// pick the installer out of an update, whether the process already has the
// rights to install, where the user's temporary folder is and what
// SYSTEMROOT holds. Each system's file defines them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/install/debian_package_invocation.hpp"
#include "updater/install/installer_kind.hpp"
#include "updater/update_error.hpp"

namespace vidloom {

[[nodiscard]] InstallerRules platform_installer_rules();
[[nodiscard]] Privilege process_privilege();

// The user's temporary folder as the system reports it; `io` with the
// system's text when it cannot.
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> system_temporary_folder();

// The value of the SYSTEMROOT environment variable as UTF-8; none when it is unset.
[[nodiscard]] std::optional<std::string> system_root();

}  // namespace vidloom
