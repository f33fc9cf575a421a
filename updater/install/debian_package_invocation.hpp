// How a Debian package from an update is installed: a POSIX shell, through
// pkexec when the program does not already run as root, reads the package's
// sealed copy from its standard input into a folder only root can write,
// checks the copy's SHA-256 there and has apt-get install it. What root
// installs is thus exactly the bytes that were verified, whatever other
// processes of the user do to the work folder meanwhile. Every program is
// named by its absolute path, never looked up on PATH.
//
//   debian_package_install_invocation(copy.sha256(), copy.descriptor(), Privilege::user, {});
//   // /usr/bin/pkexec /bin/sh -c '<script>' vidloom-install <sha256> /usr/bin/apt-get, the copy as input
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "updater/install/process_launcher.hpp"

namespace vidloom {

enum class Privilege : std::uint8_t { user, administrator };

// Where the programs of the installation are. Tests put stand-ins elsewhere.
struct DebianPackageTools {
  std::string pkexec = "/usr/bin/pkexec";
  std::string apt_get = "/usr/bin/apt-get";

  friend bool operator==(const DebianPackageTools&, const DebianPackageTools&) = default;
};

// The shell that runs the installation's steps as root.
inline constexpr std::string_view kPosixShell = "/bin/sh";

// pkexec's exit statuses when the user dismisses the authentication dialog
// or is not authorised (or polkit cannot be asked).
inline constexpr int kAuthorisationDismissed = 126;
inline constexpr int kAuthorisationRefused = 127;
// The statuses of the installation's own steps, apart from apt-get's.
inline constexpr int kPackageNotCopied = 90;
inline constexpr int kPackageChanged = 91;
inline constexpr int kPackageInstallerMissing = 92;

// `sha256` is the copy's digest in lower-case hexadecimal; `package` the
// descriptor of the sealed copy, positioned at its start.
[[nodiscard]] ProcessInvocation debian_package_install_invocation(std::string_view sha256, int package,
                                                                  Privilege privilege, const DebianPackageTools& tools);

}  // namespace vidloom
