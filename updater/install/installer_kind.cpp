/*
 * Sorts a file name into an installer kind: the name is first cut to the text after its last dot,
 * and the chosen rule set then decides whether that text counts.
 */
#include "updater/install/installer_kind.hpp"

namespace vidloom {

std::optional<std::string_view> file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

InstallerKind installer_kind(std::string_view name, InstallerRules rules) {
  const auto extension = file_extension(name);
  if (!extension) return InstallerKind::none;
  switch (rules) {
    case InstallerRules::windows:
      if (*extension == "exe") return InstallerKind::installer_program;
      if (*extension == "msi") return InstallerKind::windows_installer_package;
      return InstallerKind::none;
    case InstallerRules::debian:
      return *extension == "deb" ? InstallerKind::debian_package : InstallerKind::none;
  }
  // Reached only when `rules` holds a value outside its enumerators.
  return InstallerKind::none;
}

}  // namespace vidloom
