// Linux: Debian packages; root is effective user id 0; the temporary folder
// from TMPDIR or /tmp.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "updater/install/install_platform.hpp"

namespace vidloom {

InstallerRules platform_installer_rules() {
  return InstallerRules::debian;
}

Privilege process_privilege() {
  return ::geteuid() == 0 ? Privilege::administrator : Privilege::user;
}

std::expected<std::filesystem::path, UpdateError> system_temporary_folder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(UpdateError{UpdateErrorKind::io, {error.message()}});
  return folder;
}

std::optional<std::string> system_root() {
  const char* value = std::getenv("SYSTEMROOT");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vidloom
