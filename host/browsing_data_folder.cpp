#include "host/browsing_data_folder.hpp"

#include <cstdlib>
#include <system_error>

namespace vidloom {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<void, std::string> ensure_folder(const std::filesystem::path& folder) {
  // One level at a time, so that only the folders made here are made private:
  // the browsing data holds the user's sign-in, and the base-directory rules
  // want the missing parents of a data home made 0700 as well.
  std::error_code error;
  std::filesystem::path level = folder.root_path();
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;
    level /= part;
    const bool created = std::filesystem::create_directory(level, error);
    if (!error && created) {
      std::filesystem::permissions(level, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   error);
    }
    if (error) {
      return std::unexpected("cannot create the browsing data folder `" + folder.string() + "`: " + error.message());
    }
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected("the browsing data folder `" + folder.string() + "` is not a folder");
  }
  return {};
}

}  // namespace vidloom
