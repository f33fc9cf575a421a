// What the installation needs to know of the system it runs on: which rules
// pick the installer out of an update, and whether the process already has
// the rights to install. Each system's file defines them.
#pragma once

#include "updater/debian_package_invocation.hpp"
#include "updater/installer_kind.hpp"

namespace vidloom {

[[nodiscard]] InstallerRules platform_installer_rules();
[[nodiscard]] Privilege process_privilege();

}  // namespace vidloom
