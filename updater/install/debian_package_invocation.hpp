// How a Debian package from an update is installed: apt-get installs the
// file, through pkexec when the program does not already run as root.
//
//   debian_package_install_invocation("/tmp/.tmpAb12Cd/vidloom.deb", Privilege::user);
//   // pkexec apt-get install -y /tmp/.tmpAb12Cd/vidloom.deb
#pragma once

#include <cstdint>
#include <filesystem>

#include "updater/install/process_launcher.hpp"

namespace vidloom {

enum class Privilege : std::uint8_t { user, administrator };

// pkexec's exit statuses when the user dismisses the authentication dialog
// or is not authorised.
inline constexpr int kAuthorisationDismissed = 126;
inline constexpr int kAuthorisationRefused = 127;

// `package` must be absolute: apt-get takes an argument for a file only when
// it holds a "/", and a leading "/" also keeps a name such as "-x.deb" from
// reading as an option.
[[nodiscard]] ProcessInvocation debian_package_install_invocation(const std::filesystem::path& package,
                                                                  Privilege privilege);

}  // namespace vidloom
