// Windows: %LOCALAPPDATA%\<identifier>, from the known folder
// FOLDERID_LocalAppData. The environment is not read: the engine's own
// overrides (WEBVIEW2_USER_DATA_FOLDER) are the engine's business.
#include "host/browsing_data_folder.hpp"
#include "platform/known_folders.hpp"

namespace vidloom {

std::optional<std::filesystem::path> resolve_browsing_data_folder(std::string_view identifier,
                                                                  const EnvironmentLookup&) {
  return win32::resolve_browsing_data_folder(identifier);
}

bool is_users_own(const std::filesystem::path&) {
  return false;
}

}  // namespace vidloom
