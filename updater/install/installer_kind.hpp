// Which entry at the top of an unpacked update is the installer, by the text
// after the last "." of its name. Each system has its own set of rules; both
// are plain text rules, so both are tested on any system.
//
//   installer_kind("setup.msi", InstallerRules::windows);  // InstallerKind::windows_installer
//   installer_kind("SETUP.MSI", InstallerRules::windows);  // InstallerKind::none
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vidloom {

enum class InstallerRules : std::uint8_t {
  // "exe" is an installer program to start, "msi" a Windows Installer package.
  windows,
  // "deb" is a package for the system's package manager; nothing else counts.
  debian,
};

enum class InstallerKind : std::uint8_t { none, installer_program, windows_installer_package, debian_package };

// The text after the last "."; none when the name has no "." or its only
// "." is its first character (".msi"). A name ending in "." has an empty one.
[[nodiscard]] std::optional<std::string_view> file_extension(std::string_view name);

// Extensions compare case-sensitively: "SETUP.MSI" is no installer.
[[nodiscard]] InstallerKind installer_kind(std::string_view name, InstallerRules rules);

}  // namespace vidloom
