// Windows: installer programs and Windows Installer packages; the temporary
// folder from GetTempPathW; SYSTEMROOT read as UTF-16. Needs kernel32.
#include <windows.h>

#include "platform/known_folders.hpp"
#include "platform/utf16.hpp"
#include "updater/install/install_platform.hpp"

namespace vidloom {

InstallerRules platform_installer_rules() {
  return InstallerRules::windows;
}

// Only a Debian package installation asks; Windows installers ask for
// elevation themselves.
Privilege process_privilege() {
  return Privilege::user;
}

std::expected<std::filesystem::path, UpdateError> system_temporary_folder() {
  auto folder = win32::temporary_folder();
  if (!folder) return std::unexpected(UpdateError{UpdateErrorKind::io, {folder.error()}});
  return std::move(*folder);
}

std::optional<std::string> system_root() {
  constexpr const wchar_t* kName = L"SYSTEMROOT";
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(kName, nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(kName, value.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  // A value that is no text cannot name the system folder: the program
  // search then finds the programs as it does without SYSTEMROOT.
  auto text = win32::to_utf8(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace vidloom
