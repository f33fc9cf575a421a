// Linux and other XDG desktops: $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>.
#include <sys/stat.h>
#include <unistd.h>

#include "host/browsing_data_folder.hpp"

namespace vidloom {

std::optional<std::filesystem::path> resolve_browsing_data_folder(std::string_view identifier,
                                                                  const EnvironmentLookup& environment) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (auto data_home = environment("XDG_DATA_HOME"); data_home && !data_home->empty()) {
    const std::filesystem::path folder(*data_home);
    if (folder.is_absolute()) return folder / identifier;
  }
  if (auto home = environment("HOME"); home && !home->empty()) {
    const std::filesystem::path folder(*home);
    if (folder.is_absolute()) return folder / ".local" / "share" / identifier;
  }
  return std::nullopt;
}

bool is_users_own(const std::filesystem::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && facts.st_uid == ::geteuid();
}

}  // namespace vidloom
