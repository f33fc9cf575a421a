// The installation environment of the running program: the system's
// temporary folder, the program's own path and arguments, SYSTEMROOT, the
// platform's installer rules and rights, the system's process launcher,
// standard error, and the real work folder and unpacking.
//
//   auto installation = make_update_installation([] { return system_install_environment(); });
#pragma once

#include "updater/install/update_install.hpp"

namespace vidloom {

// `package_tools`: where the Debian package installation's programs are.
[[nodiscard]] InstallEnvironment system_install_environment(DebianPackageTools package_tools = {});

}  // namespace vidloom
