// Windows: asks GetModuleFileNameW for the running executable, growing the
// buffer for paths longer than MAX_PATH. Needs kernel32.
#include <windows.h>

#include <string>

#include "platform/system_error_text.hpp"
#include "updater/install/own_executable.hpp"

namespace vidloom {

std::expected<std::filesystem::path, UpdateError> own_executable_path() {
  // The longest path Windows can hand out, in UTF-16 units.
  constexpr DWORD kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return std::unexpected(UpdateError{UpdateErrorKind::io, {win32::system_error_text(GetLastError())}});
    // A path that fills the buffer has been cut short.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= kLongestPath) {
      return std::unexpected(UpdateError{UpdateErrorKind::io, {"the executable's path is too long"}});
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace vidloom
